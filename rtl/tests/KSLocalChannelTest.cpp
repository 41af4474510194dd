/*
 * Tests local channels. TLocalListener binds a named Unix stream socket, mode 0600, in the
 * varnotool folder under XDG_RUNTIME_DIR, and TLocalConnection connects to it by name. The
 * listener's greeting must match the text the client gives. The peers then exchange frames of a
 * message number and payload, each answered by a 32-bit integer, and every call waits at most a
 * given number of milliseconds. Both sides refuse peers of another user, and Listen refuses a
 * folder open to others. Sockets can be listed by prefix, and ListenAsProcess adds a lock file so
 * that RemoveEndedProcessChannels can sweep channels of killed processes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "KSLocalChannel.h"
#include "KSTestSupport.h"

using namespace ksrtl;
namespace fs = std::filesystem;

namespace {

class LocalChannelTest : public kstest::TScratchTest {
 protected:
  // Setting XDG_RUNTIME_DIR to the scratch folder puts Folder, the socket folder, under Dir.
  void SetUp() override { setenv("XDG_RUNTIME_DIR", Dir.c_str(), 1); }
  fs::path Folder = Dir / "varnotool";
};

// True when the handle is marked close-on-exec, so it is not passed on to programs started by
// exec.
bool CloseOnExec(int handle) { return (::fcntl(handle, F_GETFD) & FD_CLOEXEC) != 0; }

TEST_F(LocalChannelTest, FramesAndAnswersRoundTripBetweenPeersOfOneUser) {
  TLocalListener listener;
  ASSERT_TRUE(listener.Listen("probe", "hello probe").Ok());
  EXPECT_TRUE(CloseOnExec(listener.GetHandle()));
  struct stat st {};
  ASSERT_EQ(::lstat((Folder / "probe.sock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Only the owner may read and write the socket.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The payload holds quotes, a space and a NUL, all 14 bytes of which must arrive unchanged.
  const std::string payload("cmd \"a b\"\0tail", 14);
  int32_t answer = 0;
  // A connection given a greeting waits for the listener to accept and greet, so it runs on a
  // thread while this one accepts.
  std::thread client([&] {
    TLocalConnection c;
    ASSERT_TRUE(c.Connect("probe", "hello probe", 2000).Ok());
    EXPECT_TRUE(CloseOnExec(c.GetHandle()));
    // The peer is this same process, since the client is only another thread.
    EXPECT_EQ(c.GetPeerProcessId(), getpid());
    ASSERT_TRUE(c.Send(0x0401, payload, 2000).Ok());
    ASSERT_TRUE(c.ReceiveAnswer(answer, 2000).Ok());
  });
  TLocalConnection server;
  ASSERT_TRUE(listener.Accept(server, 2000).Ok());
  EXPECT_TRUE(CloseOnExec(server.GetHandle()));
  TChannelMessage m;
  ASSERT_TRUE(server.Receive(m, 2000).Ok());
  EXPECT_EQ(m.Message, 0x0401u);
  EXPECT_EQ(m.Payload, payload);
  ASSERT_TRUE(server.SendAnswer(-1, 2000).Ok());
  client.join();
  EXPECT_EQ(answer, -1);

  // Sent before the listener took the connection up, greeted afterwards.
  TLocalConnection early;
  // With an empty greeting, Connect returns before Accept, so the client can send first and check
  // the greeting later with ReceiveGreeting.
  ASSERT_TRUE(early.Connect("probe", "", 2000).Ok());
  ASSERT_TRUE(early.Send(7, "first", 2000).Ok());
  ASSERT_TRUE(listener.Accept(server, 2000).Ok());
  EXPECT_TRUE(early.ReceiveGreeting("hello probe", 2000).Ok());
  ASSERT_TRUE(server.Receive(m, 2000).Ok());
  EXPECT_EQ(m.Payload, "first");
  // With nothing pending, a zero wait reports TimedOut at once.
  ASSERT_TRUE(listener.Accept(server, 0).Status == TChannelStatus::TimedOut);
  TLocalConnection wrong;
  ASSERT_TRUE(wrong.Connect("probe", "", 2000).Ok());
  ASSERT_TRUE(listener.Accept(server, 2000).Ok());
  // A greeting that does not match is refused, and the connection is closed.
  EXPECT_EQ(wrong.ReceiveGreeting("hello other", 2000).Status, TChannelStatus::Refused);
  EXPECT_FALSE(wrong.IsOpen());
}

TEST_F(LocalChannelTest, OneListenerPerNameAndNoneAfterItCloses) {
  TLocalListener first;
  ASSERT_TRUE(first.Listen("engine").Ok());
  TLocalListener second;
  // The name is held, so the second listener gets InUse and the first one's socket stays.
  EXPECT_EQ(second.Listen("engine").Status, TChannelStatus::InUse);
  EXPECT_TRUE(fs::exists(Folder / "engine.sock"));
  first.Close();
  // Close removes the socket file, and a connect then finds NoListener.
  EXPECT_FALSE(fs::exists(Folder / "engine.sock"));
  TLocalConnection c;
  EXPECT_EQ(c.Connect("engine", "", 500).Status, TChannelStatus::NoListener);
  // Once the first has closed, the name is free again.
  EXPECT_TRUE(second.Listen("engine").Ok());
  // Empty, dot and slash names are refused.
  for (const char* bad : {"", ".", "a/b"}) EXPECT_EQ(second.Listen(bad).Status, TChannelStatus::Refused) << bad;
}

TEST_F(LocalChannelTest, ASocketLeftByAListenerThatDiedIsNoListenerAndIsReplaced) {
  const pid_t child = fork();
  // The child listens and then dies by SIGKILL, which leaves its socket file with no listener.
  if (child == 0) {
    TLocalListener dying;
    if (!dying.Listen("engine").Ok()) _exit(2);
    ::kill(getpid(), SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_TRUE(fs::exists(Folder / "engine.sock"));

  TLocalConnection c;
  // The leftover socket reports NoListener, not a wait.
  EXPECT_EQ(c.Connect("engine", "", 500).Status, TChannelStatus::NoListener);
  TLocalListener next;
  // Listen replaces the stale socket file.
  ASSERT_TRUE(next.Listen("engine", "hi").Ok());
  std::thread client([&] { EXPECT_TRUE(c.Connect("engine", "hi", 2000).Ok()); });
  TLocalConnection server;
  EXPECT_TRUE(next.Accept(server, 2000).Ok());
  client.join();
}

TEST_F(LocalChannelTest, WrongGreetingSilentAndVanishedPeersAndOversizedFrames) {
  TLocalListener listener;
  ASSERT_TRUE(listener.Listen("probe", "I am probe").Ok());
  {
    TLocalConnection c;
    // The client refuses the listener's other greeting, and its connection is closed.
    std::thread client([&] { EXPECT_EQ(c.Connect("probe", "I am other", 2000).Status, TChannelStatus::Refused); });
    TLocalConnection server;
    ASSERT_TRUE(listener.Accept(server, 2000).Ok());
    client.join();
    EXPECT_FALSE(c.IsOpen());
  }
  {
    // Silent, or a frame begun and never finished: the wait ends at its limit.
    TLocalConnection c;
    std::thread client([&] { ASSERT_TRUE(c.Connect("probe", "I am probe", 2000).Ok()); });
    TLocalConnection server;
    ASSERT_TRUE(listener.Accept(server, 2000).Ok());
    client.join();
    TChannelMessage m;
    // Nothing has been sent, so Receive gives up after 50 ms.
    EXPECT_EQ(server.Receive(m, 50).Status, TChannelStatus::TimedOut);
    // The bytes go straight to the handle, past the class, so they need not form a whole frame,
    // and Receive still stops at its limit.
    ASSERT_EQ(::send(c.GetHandle(), "\x01\x04\x00\x00\x10\x00\x00\x00xy", 10, 0), 10);
    EXPECT_EQ(server.Receive(m, 50).Status, TChannelStatus::TimedOut);
    // Gone before the answer: seen, reported, and no signal ends this process.
    EXPECT_FALSE(server.PeerHasClosed());
    c.Close();
    EXPECT_TRUE(server.PeerHasClosed());
    // The closed peer is reported as Closed, not by a signal that ends this process.
    EXPECT_EQ(server.SendAnswer(1, 500).Status, TChannelStatus::Closed);
  }
  {
    TLocalConnection c;
    std::thread client([&] { ASSERT_TRUE(c.Connect("probe", "I am probe", 2000).Ok()); });
    TLocalConnection server;
    ASSERT_TRUE(listener.Accept(server, 2000).Ok());
    client.join();
    // Raw bytes sent straight to the handle, which Receive must reject as TooLarge.
    ASSERT_EQ(::send(c.GetHandle(), "\x01\x04\x00\x00\x00\x00\x20\x00", 8, 0), 8);
    TChannelMessage m;
    EXPECT_EQ(server.Receive(m, 500).Status, TChannelStatus::TooLarge);
    // After TooLarge the server has closed the connection rather than read on.
    EXPECT_FALSE(server.IsOpen());
    // Send checks the size itself: one byte past MaxChannelPayload fails as TooLarge.
    EXPECT_EQ(c.Send(1, std::string(MaxChannelPayload + 1, 'x'), 500).Status, TChannelStatus::TooLarge);
  }
  TLocalConnection idle;
  EXPECT_EQ(listener.Accept(idle, 0).Status, TChannelStatus::TimedOut);
}

TEST_F(LocalChannelTest, ARuntimeFolderOpenToOthersIsRefused) {
  fs::create_directories(Folder);
  // With the folder open to everyone, Listen fails with a reason and creates no socket.
  fs::permissions(Folder, fs::perms::all);
  TLocalListener listener;
  const TChannelResult r = listener.Listen("engine");
  EXPECT_EQ(r.Status, TChannelStatus::Failed);
  EXPECT_NE(r.Text.find("open to other users"), std::string::npos) << r.Text;
  EXPECT_FALSE(fs::exists(Folder / "engine.sock"));
}

TEST_F(LocalChannelTest, PeersOfAnotherUserAreRefusedOnBothSides) {
  // Running a peer as another user needs root, so without it the test is skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
  TLocalListener listener;
  ASSERT_TRUE(listener.Listen("engine", "hi").Ok());
  const std::string socketPath = (Folder / "engine.sock").string();

  // Their client reaches our listener: refused, and the listener goes on.
  const pid_t client = fork();
  if (client == 0) {
    if (!kstest::BecomeOtherUserKeepingAccess()) _exit(3);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(4);
    char byte = 0;
    _exit(::recv(s, &byte, 1, 0) == 0 ? 0 : 5);  // closed unread, never greeted
  }
  TLocalConnection server;
  const TChannelResult refused = listener.Accept(server, 2000);
  EXPECT_EQ(refused.Status, TChannelStatus::Refused);
  // The refusal text names the user the peer runs as.
  EXPECT_NE(refused.Text.find("runs as user 65534"), std::string::npos) << refused.Text;
  int status = 0;
  ASSERT_EQ(waitpid(client, &status, 0), client);
  // Exit 0 means the child saw the socket closed without any byte arriving.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Closing frees the socket path for the other user's listener below.
  listener.Close();

  // Their listener under our name: our client refuses it.
  int ready[2];
  // The child writes to this pipe once it listens, so our connect cannot come too early.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t theirs = fork();
  if (theirs == 0) {
    if (!kstest::BecomeOtherUserKeepingAccess()) _exit(3);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, 4) != 0) _exit(4);
    [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
    const int peer = ::accept(s, nullptr, nullptr);
    ::send(peer, "\0\0\0\0\x02\0\0\0hi", 10, MSG_NOSIGNAL);
    char byte = 0;
    n = ::recv(peer, &byte, 1, 0);
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  TLocalConnection c;
  const TChannelResult r = c.Connect("engine", "hi", 2000);
  EXPECT_EQ(r.Status, TChannelStatus::Refused);
  // Our client refuses that listener and leaves its own connection closed.
  EXPECT_FALSE(c.IsOpen());
  ASSERT_EQ(waitpid(theirs, &status, 0), theirs);
  ::close(ready[0]);
  ::close(ready[1]);
}

// The single-instance check finds the answering programs by their socket names.
TEST_F(LocalChannelTest, ListsTheSocketsOfAPrefix) {
  TLocalListener a, b, other;
  ASSERT_TRUE(a.Listen("TPUtilWindow-2").Ok());
  ASSERT_TRUE(b.Listen("TPUtilWindow-10").Ok());
  ASSERT_TRUE(other.Listen("Other-1").Ok());
  kstest::WriteFile(Folder / "TPUtilWindow-3.sock", "not a socket");
  // Only real sockets of the prefix are listed, in string order, so 10 comes before 2; the regular
  // file TPUtilWindow-3.sock is skipped.
  EXPECT_EQ(ListLocalChannels("TPUtilWindow-"), (std::vector<std::string>{"TPUtilWindow-10", "TPUtilWindow-2"}));
  b.Close();
  // A closed listener drops out of the list.
  EXPECT_EQ(ListLocalChannels("TPUtilWindow-"), std::vector<std::string>{"TPUtilWindow-2"});
  EXPECT_TRUE(ListLocalChannels("None").empty());
}

// A channel of one process leaves nothing when it closes; one whose process was killed is swept, and only
// such a one: a live process's channel, this process's own and another prefix's stay.
TEST_F(LocalChannelTest, ProcessChannelsLeaveNothingBehind) {
  TLocalListener own;
  ASSERT_TRUE(own.ListenAsProcess("P-").Ok());
  const std::string ownName = "P-" + std::to_string(getpid());
  // The name is the prefix followed by this process's id, and a lock file goes with it.
  EXPECT_EQ(own.GetName(), ownName);
  EXPECT_TRUE(fs::exists(Folder / (ownName + ".lock")));

  // With wait true the child listens until it is killed; with false it kills itself at once,
  // leaving its files behind.
  auto child = [](bool wait) {
    const pid_t pid = fork();
    if (pid == 0) {
      TLocalListener listener;
      if (!listener.ListenAsProcess("P-").Ok()) _exit(2);
      if (wait) ::pause();
      ::kill(getpid(), SIGKILL);
    }
    return pid;
  };
  const pid_t killed = child(false);
  int status = 0;
  ASSERT_EQ(waitpid(killed, &status, 0), killed);
  const std::string killedName = "P-" + std::to_string(killed);
  ASSERT_TRUE(fs::exists(Folder / (killedName + ".sock")));
  ASSERT_TRUE(fs::exists(Folder / (killedName + ".lock")));
  const pid_t alive = child(true);
  const std::string aliveName = "P-" + std::to_string(alive);
  // Polls up to 200 times at 10 ms until the live child's socket appears.
  for (int i = 0; i < 200 && !fs::exists(Folder / (aliveName + ".sock")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  kstest::WriteFile(Folder / "Q-1.lock", "");
  // Q-1.lock has another prefix and P-12x.lock no plain number after it, so the sweep must leave
  // both alone.
  kstest::WriteFile(Folder / "P-12x.lock", "");

  // The sweep returns the names it removed: only the killed child's, with its socket and lock
  // file.
  EXPECT_EQ(RemoveEndedProcessChannels("P-"), std::vector<std::string>{killedName});
  EXPECT_FALSE(fs::exists(Folder / (killedName + ".sock")));
  EXPECT_FALSE(fs::exists(Folder / (killedName + ".lock")));
  for (const std::string& kept : {ownName + ".sock", ownName + ".lock", aliveName + ".sock", aliveName + ".lock",
                                  std::string("Q-1.lock"), std::string("P-12x.lock")})
    EXPECT_TRUE(fs::exists(Folder / kept)) << kept;
  ::kill(alive, SIGKILL);
  ASSERT_EQ(waitpid(alive, &status, 0), alive);

  own.Close();
  EXPECT_FALSE(fs::exists(Folder / (ownName + ".sock")));
  EXPECT_FALSE(fs::exists(Folder / (ownName + ".lock")));
  // Once that child is dead, its channel is swept too, while own, already closed, left nothing.
  EXPECT_EQ(RemoveEndedProcessChannels("P-"), std::vector<std::string>{aliveName});
  // A plain listener keeps its lock file: others may wait on its name.
  TLocalListener named;
  ASSERT_TRUE(named.Listen("engine").Ok());
  named.Close();
  // A plain listener keeps its lock file after Close, unlike a process channel.
  EXPECT_TRUE(fs::exists(Folder / "engine.lock"));
}

}  // namespace
