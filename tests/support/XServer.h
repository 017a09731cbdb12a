#pragma once

// An X server for a test: the one $DISPLAY names, or else an Xvfb of the test's own. Tests run in
// parallel processes, so each starts its own server with -displayfd (the server picks a free
// display number and reports it), and no lock files or fixed numbers are involved. The host's
// X session is opened on it at once: window-manager atoms interned, X errors counted.
//
// ctest runs the test programs with DISPLAY set to `noDisplay`, a display number no server is
// ever started on: code that reaches for a display outside such a test then finds none, instead
// of the framework's default ":0.0", which another program's server may hold and take away
// mid-run. For a test, that display counts as none given.

#include "tools/host/X11Session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace quirntest
{
inline constexpr const char* noDisplay = ":32767";

class XServer
{
public:
    /** `screen` is the size of the Xvfb screen ("WxHxDEPTH"), when the test starts its own. */
    explicit XServer (const char* screen = "1280x1024x24")
    {
        const char* display = std::getenv ("DISPLAY");
        if (display == nullptr || *display == 0 || std::string (display) == noDisplay)
        {
            previous = display != nullptr ? display : "";
            startXvfb (screen);
        }

        session = std::make_unique<quirnhost::X11Session>();
    }

    ~XServer()
    {
        session.reset();

        if (server > 0)
        {
            ::kill (server, SIGTERM);
            ::waitpid (server, nullptr, 0);
            if (previous.empty())
                ::unsetenv ("DISPLAY");
            else
                ::setenv ("DISPLAY", previous.c_str(), 1);
        }
    }

    XServer (const XServer&) = delete;
    XServer& operator= (const XServer&) = delete;

    bool isOpen() const { return session->isOpen(); }
    quirnhost::X11Session& x() { return *session; }

    /** Why there is no server, for the test's failure message. */
    std::string problem() const { return isOpen() ? std::string() : "no X server (" + why + ")"; }

private:
    void startXvfb (const char* screen)
    {
        int fds[2];
        if (::pipe (fds) != 0)
        {
            why = "no pipe";
            return;
        }

        server = ::fork();
        if (server == 0)
        {
            ::close (fds[0]);
            const int quiet = ::open ("/dev/null", O_WRONLY);
            ::dup2 (quiet, STDOUT_FILENO);
            ::dup2 (quiet, STDERR_FILENO);
            const auto fd = std::to_string (fds[1]);
            ::execlp ("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen,
                      "-nolisten", "tcp", "-noreset", (char*) nullptr);
            ::_exit (127);
        }

        ::close (fds[1]);
        std::string number;

        // The server writes its display number and a newline once it accepts connections.
        for (pollfd p { fds[0], POLLIN, 0 }; server > 0 && ::poll (&p, 1, 15000) > 0;)
        {
            char c = 0;
            if (::read (fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }

        ::close (fds[0]);

        if (number.empty())
        {
            why = server < 0 ? "cannot fork" : "Xvfb did not start";
            return;
        }

        ::setenv ("DISPLAY", (":" + number).c_str(), 1);
    }

    pid_t server = -1;
    std::string previous;   // DISPLAY as it was before our own server's, empty when unset
    std::string why = "DISPLAY is set but cannot be opened";
    std::unique_ptr<quirnhost::X11Session> session;
};
} // namespace quirntest
