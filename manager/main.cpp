// BriskoManager: the window in which the user keeps the bridges and starts
// or stops the hub that serves them.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "DisplayCheck.h"
#include "Messages.h"
#include "StartupArguments.h"
#include "StartupWarmUp.h"
#include "TForm1.h"
#include "Unit1.h"
#include "Version.h"

namespace {

// Answers --help and --version without a display; false when neither was asked.
bool AnsweredEarly(int argc, char* argv[]) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  switch (FindEarlyRequest(arguments)) {
    case EarlyRequest::Help:
      std::fputs(HelpText().c_str(), stdout);
      return true;
    case EarlyRequest::Version:
      std::printf("BriskoManager %s\n", brisko::kVersion);
      return true;
    case EarlyRequest::None:
      break;
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (AnsweredEarly(argc, argv)) return 0;
  if (!DisplayReachable(CurrentDisplayEnvironment())) {
    std::fputs(NoDisplayMessage().c_str(), stderr);
    return EXIT_FAILURE;
  }

  // The slow reads of start-up run beside Qt's own start.
  StartupWarmUp warmUp;
  QApplication app(argc, argv);
  warmUp.BeginImagePlugins();
  brisko::SetApplicationTitle(QStringLiteral("Brisko Manager"));
  warmUp.WaitForFonts();
  TForm1 form1(QApplication::arguments().mid(1));
  form1.show();
  return QApplication::exec();
}
