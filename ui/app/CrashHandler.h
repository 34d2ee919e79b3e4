// The crash handler: on a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) in any thread it writes a short text report and lets the signal
// end the process as it would have.
//
// The report "v1.0-YYYYMMDD-HHMMSS-<pid>-<tid>.txt" (UTC) goes into the
// crash folder, which is made private (0700) when the handler is installed;
// the file itself is 0600 and never replaces an existing file. It holds the
// signal's number and name, its code, the faulting address and a backtrace
// of the faulting thread (return addresses with the symbol names the
// program exports), nothing from the program's memory: no account token or
// other secret can appear in it. Its path is also written to standard error.
//
// The handler uses only calls that are safe inside a signal handler.
#ifndef MIRABEL_UI_APP_CRASH_HANDLER_H_
#define MIRABEL_UI_APP_CRASH_HANDLER_H_

#include <string>

namespace mirabel {

// Makes |crash_dir| (0700; an existing folder is narrowed to 0700) and
// installs the handler. false when the folder cannot be made private.
bool InstallCrashHandler(const std::string& crash_dir);

}  // namespace mirabel

#endif  // MIRABEL_UI_APP_CRASH_HANDLER_H_
