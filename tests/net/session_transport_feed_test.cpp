// The transport's parser fed by hand, without sockets, as a fuzzer feeds it.

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "net/my_socket.h"
#include "net/wire_test_messages.h"
#include "net/session_test_harness.h"

namespace quillora {
namespace {

using TBytes = std::vector<uint8_t>;

TEST(TransportFeedTest, AHostParsesWhatItIsFedPieceByPiece) {
  test::EnsureSessionApplication();
  TMySocket host;
  host.StartDetached(true);
  EXPECT_TRUE(host.IsHost());
  EXPECT_TRUE(host.MemberAdmitted(3));
  EXPECT_FALSE(host.MemberLoggedIn(4));

  // A login in three pieces counts once, after the last.
  const TBytes login = test::WireMessage(mkLogin, 4, 0, test::LoginPayload("EVE", "pw"));
  host.FeedReceived(4, login.data(), 10);
  host.FeedReceived(4, login.data() + 10, 20);
  EXPECT_FALSE(host.MemberLoggedIn(4));
  host.FeedReceived(4, login.data() + 30, int32_t(login.size()) - 30);
  EXPECT_TRUE(host.MemberLoggedIn(4));
  EXPECT_EQ(host.MemberName(4), "EVE");

  // Events from an admitted member reach its stream; a foreign kind is
  // skipped whole and the message after it still counts.
  TBytes bytes = test::WireMessage(7, 1, -1, {1, 2, 3});
  const TBytes events = test::WireMessage(mkEvents, 1, -1, {0x12, 0x01, 0x02, 0x01});
  bytes.insert(bytes.end(), events.begin(), events.end());
  host.FeedReceived(1, bytes.data(), int32_t(bytes.size()));
  EXPECT_EQ(host.MemberStreamAvailable(1), 4);
  // Not yet admitted: its events are not taken.
  const TBytes early = test::WireMessage(mkEvents, 4, -1, {0x12, 0x01, 0x02, 0x01});
  host.FeedReceived(4, early.data(), int32_t(early.size()));
  EXPECT_EQ(host.MemberStreamAvailable(4), 0);

  // A length no message can have ends that connection only.
  TBytes header = test::WireMessage(mkEvents, 2, -1, {});
  header[12] = 0x88;  // a length of 5000
  header[13] = 0x13;
  host.FeedReceived(2, header.data(), int32_t(header.size()));
  EXPECT_FALSE(host.MemberPresent(2));
  EXPECT_TRUE(host.MemberPresent(1));

  // A pump finds no socket to write to: nothing is sent, nothing changes.
  host.SendChat("to nobody");
  host.Pump();
  EXPECT_EQ(host.BytesSent(), 0);
  EXPECT_FALSE(host.MemberPresent(2));
  EXPECT_TRUE(host.MemberPresent(1));
  EXPECT_EQ(host.MemberStreamAvailable(1), 4);
}

TEST(TransportFeedTest, AMemberParsesTheWelcomeAndTheMemberList) {
  test::EnsureSessionApplication();
  TMySocket member;
  member.StartDetached(false);
  EXPECT_FALSE(member.Joined());
  // Before the welcome nothing counts.
  const TBytes chat = test::WireMessage(mkChat, 0, -1, {'h', 'i'});
  member.FeedReceived(0, chat.data(), int32_t(chat.size()));
  EXPECT_EQ(member.TakeChatText(0), "");

  TBytes welcome = test::WireMessage(mkWelcome, 0, 2, {2, 0, 0, 0});
  // Eight records of a name and an address field; 0 is the host, 2 is us.
  TBytes list;
  for (const std::string_view name : {"HOST", "", "ME", "", "", "", "", ""}) {
    test::AppendField(list, name);
    test::AppendField(list, "");
  }
  ASSERT_EQ(list.size(), 256u);
  const TBytes listMessage = test::WireMessage(mkMemberList, 0, -1, list);
  welcome.insert(welcome.end(), listMessage.begin(), listMessage.end());
  welcome.insert(welcome.end(), chat.begin(), chat.end());
  for (size_t i = 0; i < welcome.size(); ++i) member.FeedReceived(0, welcome.data() + i, 1);
  EXPECT_TRUE(member.Joined());
  EXPECT_EQ(member.OwnNumber(), 2);
  EXPECT_EQ(member.MemberCount(), 2);
  EXPECT_EQ(member.MemberName(0), "HOST");
  EXPECT_EQ(member.TakeChatText(0), "hi");

  // A member's pump has no socket either.
  member.SendChat("to nobody");
  member.Pump();
  EXPECT_EQ(member.BytesSent(), 0);
  EXPECT_TRUE(member.Joined());
  EXPECT_EQ(member.MemberCount(), 2);
}

}  // namespace
}  // namespace quillora
