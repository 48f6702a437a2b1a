// nza32: command-line compressor and archiver.
#include "app/commands.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  nza::platform::StartProcess();
  nza::platform::GetArguments(&argc, &argv);
  const int status = nza::app::RunProgram(argc, argv);
  // Usage and parse-error returns in RunProgram bypass the flush in RunCommand, so output is
  // flushed here.
  nza::platform::FlushOutput();
  return status;
}
