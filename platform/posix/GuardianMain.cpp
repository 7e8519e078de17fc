// tessaloom-guard: the outputs' guardian that the programs start beside
// themselves as a port opens (Guardian.h); not for running by hand.
#include "Guardian.h"

int main() {
  return RunGuardianProgram();
}
