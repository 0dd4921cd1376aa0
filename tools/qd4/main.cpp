// qd4: the host program.  Runs the stored application of a client database:
// one instance per user, the command line and qd4.ini, the client database,
// the login, the start scripts, the main form and its message loop, the end
// script.  Windows where a display is present and the window backend is
// built; headless otherwise (or with QD4_UI=headless), where boxes and
// dialogs go to the transcript (QD4_TRANSCRIPT) and the answers and the
// user's actions come from QD4_ANSWERS.
//
//   qd4 [-idproject N] [-user NAME] [-password TEXT | -password-file FILE]
//       [-cdata FILE] [-ini FILE] [-cfg] [-port N]
//
// Exit codes: 0 the application ran to its end (or a start script ended it),
// 1 start-up failed (reported in a box, which also goes to stderr; or a
// display that cannot be opened, said on stderr), 2 bad usage.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "db/components/ABSLocalEngine.h"
#include "host/CData.h"
#include "platform/os/InstanceLock.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/UIBackend.h"
#include "platform/ui/UILibrary.h"
#include "script/fs_ilbuilder.h"
#include "script/fs_isysrtti.h"
#include "script/fs_langs.h"
#include "scriptlib/ScriptLibraries.h"
#ifdef QD4_HAVE_QT
#include "platform/ui/qt/QtBackend.h"
#endif

namespace {

const char kHelp[] =
    "usage: qd4 [-idproject N] [-user NAME] [-password TEXT | -password-file FILE]\n"
    "           [-cdata FILE] [-ini FILE] [-cfg] [-port N]\n"
    "Runs the stored application of the client database (qd4.ini [SETUP] CData,\n"
    "default cdata.dat, in the program's folder; QD4_APPDIR names another folder).\n"
    "  -idproject N        log in to project N (its lib row gives the server)\n"
    "  -user NAME          the user name\n"
    "  -password TEXT      the password (also: -password-file FILE, or QD4_PASSWORD)\n"
    "  -cdata FILE         the client database file, in the program's folder\n"
    "  -ini FILE           the scripts' settings file (IniParam), in the program's folder\n"
    "Secrets: QD4_CDATA_PASSWORD, QD4_LIB_KEY or the key file (QD4_KEY_FILE, else\n"
    "~/.config/qd4/qd4.key, owner-only).  Answers of the server: at most\n"
    "QD4_ANSWER_LIMIT_MB MiB (256).  Windows: QD4_UI=qt|headless; headless:\n"
    "QD4_TRANSCRIPT, QD4_ANSWERS, QD4_STRICT.  A box that ends the run also goes to\n"
    "stderr; without a display and a transcript every box does.\n";

// The instance lock's name: one running copy per user.
const char16_t kInstanceName[] = u"Global\\{6D1F2E8A-3B7C-4E59-9A0D-5C2B8F14E7A3}";

}  // namespace

int main(int argc, char** argv) {
  using namespace qd4;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kHelp;
      return 0;
    }
  // The arguments, then the password's bytes wiped from the process's
  // command line, which other users may read.
  std::vector<UnicodeString> args;
  for (int i = 1; i < argc; ++i) args.push_back(Utf8ToUnicode(argv[i]));
  for (int i = 1; i + 1 < argc; ++i) {
    std::string a = argv[i];
    for (char& ch : a) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (a.find("-password") != std::string::npos && a.find("-password-file") == std::string::npos)
      std::memset(argv[i + 1], 0, std::strlen(argv[i + 1]));
  }
  try {
#ifdef QD4_HAVE_QT
    RegisterQtBackend();
#endif
    // The windows or the headless backend, before anything depends on them:
    // a display that cannot be opened ends the run here, said on stderr.
    try {
      // Without a display and a transcript a box would reach no one.
      if (auto* h = dynamic_cast<THeadlessBackend*>(&UIBackend()); h && !h->HasTranscriptFile())
        h->SetBoxesToStderr(true);
    } catch (const Exception& e) {
      std::cerr << "qd4: " << e.what() << '\n';
      return 1;
    }
    InitUILibrary();
    fsRegisterBuiltinLanguages();
    InitScriptLibraries();
    fsInitBuilder();
    InitLocalEngine();
    SetfsShowMessageProc([](const UnicodeString& msg) { ShowMessage(msg); });
    UseModelMessageBoxes();
    TInstanceLock lock(kInstanceName);
    if (!lock.Acquired()) {
      ShowFatalBox(u"Программа уже запущена.", u"Внимание!", MB_OK | MB_ICONWARNING);
      return 1;
    }
    Application().Initialize();
    const TRunResult r = StartApplication(std::move(args));
    // The forms that scripts made and left go with the application.
    while (Screen().FormCount() > 0) delete Screen().Forms(Screen().FormCount() - 1);
    return r == TRunResult::Failed ? 1 : 0;
  } catch (const Exception& e) {
    std::cerr << "qd4: " << UnicodeToUtf8(e.ClassName()) << ": " << e.what() << '\n';
    return 1;
  }
}
