#include "Composition.h"

#include "PortFailureText.h"

TPanelProgram::TPanelProgram()
    : FWindow(std::make_unique<TForm1>(FPort, FClock, FTimers, FWatches)) {
  FWindow->ExplainPortFailure = PortFailureText;
}
