#pragma once

#include <string>
#include <vector>

namespace trelvane::shellext {

// Starts the program at `path` (an absolute path, used as it is: no shell, no PATH search) with
// the arguments (argv[0] is the path itself) and does not wait for it.
//
// The extension runs inside a file manager's process, which owns its SIGCHLD handling, so the
// program is started through an intermediate child that forks it and exits at once: this call
// reaps the intermediate child right away, and the program is adopted by init (or the session's
// subreaper), which reaps it when it ends. Nothing is left as a zombie and no handler is touched.
// The program gets its own session, default signal dispositions, an empty signal mask, no
// descriptors beyond 0, 1 and 2, the caller's environment and working folder.
//
// Returns true when the program was executed; false when a fork failed or execve failed (the
// failing exec reports its errno to this call through a close-on-exec pipe).
bool startDetached(const std::string& path, const std::vector<std::string>& arguments);

} // namespace trelvane::shellext
