/*
 * Runs python3 on a mail file with the outline script passed by -c and returns what the script
 * printed. The child's standard output goes through a pipe, which the parent reads to its end
 * before it waits for the child. A failed start, or an exit that is not a clean zero, becomes
 * std::runtime_error.
 */
#include "KSMailOutline.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace kstest {

namespace {

// The script reads the file as bytes and prints in latin-1 with backslash escapes, so any byte can
// be printed; last_line turns CR LF and lone CR into LF and drops one empty line after a final
// line end.
const char* const OutlineScript = R"(import email, sys
from email import policy

sys.stdout.reconfigure(encoding='latin-1', errors='backslashreplace', newline='\n')

def last_line(data):
    lines = data.replace(b'\r\n', b'\n').replace(b'\r', b'\n').split(b'\n')
    if len(lines) > 1 and lines[-1] == b'':
        lines.pop()
    return lines[-1].decode('latin-1')

def value_text(value):
    params = getattr(value, 'params', None)
    if params is not None:
        kind = getattr(value, 'content_type', None) or value.content_disposition or ''
        return kind + ''.join('; ' + k + '="' + v + '"' for k, v in params.items())
    addresses = getattr(value, 'addresses', None)
    if addresses is not None:
        return ', '.join((a.display_name + ' ' if a.display_name else '') + '<' + a.addr_spec + '>'
                         for a in addresses)
    return ' '.join(str(value).split())

def out(part, depth):
    pad = '  ' * depth
    print(pad + part.get_content_type())
    for name, value in part.items():
        print(pad + '| ' + name + ': ' + value_text(value))
    for defect in part.defects:
        print(pad + '! ' + type(defect).__name__)
    if part.is_multipart():
        for sub in part.get_payload():
            out(sub, depth + 1)
    else:
        print(pad + '= ' + last_line(part.get_payload(decode=True) or b''))

with open(sys.argv[1], 'rb') as f:
    out(email.message_from_binary_file(f, policy=policy.default), 0)
)";

}  // namespace

std::string PythonMailOutline(const std::filesystem::path& mail) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("no pipe for python3");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  // The child keeps no copy of the read end.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {"python3", "-c", OutlineScript, mail.string()};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Once the parent's write end is closed, read returns 0 as soon as the child has exited and
  // closed its output.
  close(out[1]);
  std::string text;
  char buffer[4096];
  // Nothing is read when the start failed; an interrupted read is retried, and any other read
  // error ends the text early.
  for (ssize_t n; started == 0 && (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0)
      text.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(out[0]);
  if (started != 0) throw std::runtime_error("python3 cannot be started (Debian package python3)");
  int status = 0;
  // Repeats while waitpid fails, as when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("python3 could not read " + mail.string() + ":\n" + text);
  return text;
}

}  // namespace kstest
