// The transport's parser fed by hand, without sockets, as a fuzzer feeds it.

#include <gtest/gtest.h>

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
  const TBytes broken = test::WireMessage(mkEvents, 2, -1, {});
  TBytes header(broken.begin(), broken.begin() + 16);
  WriteInt32(header.data() + 12, 5000);
  host.FeedReceived(2, header.data(), int32_t(header.size()));
  EXPECT_FALSE(host.MemberPresent(2));
  EXPECT_TRUE(host.MemberPresent(1));
  host.Pump();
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
  TBytes list(kMemberListLength, 0);
  WriteTextField(list.data(), kTextFieldWidth, "HOST");
  WriteTextField(list.data() + 2 * kMemberRecordLength, kTextFieldWidth, "ME");
  const TBytes listMessage = test::WireMessage(mkMemberList, 0, -1, list);
  welcome.insert(welcome.end(), listMessage.begin(), listMessage.end());
  welcome.insert(welcome.end(), chat.begin(), chat.end());
  for (size_t i = 0; i < welcome.size(); ++i) member.FeedReceived(0, welcome.data() + i, 1);
  EXPECT_TRUE(member.Joined());
  EXPECT_EQ(member.OwnNumber(), 2);
  EXPECT_EQ(member.MemberCount(), 2);
  EXPECT_EQ(member.MemberName(0), "HOST");
  EXPECT_EQ(member.TakeChatText(0), "hi");
  member.Pump();
}

}  // namespace
}  // namespace quillora
