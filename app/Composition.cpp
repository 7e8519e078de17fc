#include "Composition.h"

TPanelProgram::TPanelProgram()
    : FWindow(std::make_unique<TForm1>(FPort, FClock, FTimers, FWatches)) {}
