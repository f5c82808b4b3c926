// The single instance's channel: the file hand-over of a second start, the
// lobby program's hand-over of a prepared session, and the notices a
// listening lobby gets back.

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>
#include <atomic>
#include <optional>
#include <thread>

#include "app/platform/single_instance.h"
#include "net/closed_port.h"
#include "session_fixture.h"

namespace quillora {
namespace {

using test::TFrameSide;

class SessionLobbyTest : public ::testing::Test {
 protected:
  QString Key(const char* Name) const { return QString("quillora-test-%1-%2").arg(Name).arg(::getpid()); }

  // A command sent from another thread, as another program would, while
  // this one's event loop runs.
  std::optional<uint8_t> Send(const QString& ChannelKey, uint8_t Kind, const QByteArray& Body = {},
                              const std::vector<TFrameSide*>& Sides = {}) {
    std::atomic<bool> Done = false;
    std::optional<uint8_t> Answer;
    std::thread Other([&] {
      TSingleInstance Client(ChannelKey);
      Answer = Client.SendCommand(Kind, Body, 10000);
      Done = true;
    });
    EXPECT_TRUE(test::RunUntil(Sides, [&] { return Done.load(); }));
    Other.join();
    return Answer;
  }

  test::TempFolder Folder;
};

TEST_F(SessionLobbyTest, ASecondStartHandsItsFileToTheFirst) {
  TSingleInstance First(Key("files"));
  ASSERT_TRUE(First.TryBecomeFirst());
  QStringList Handed;
  QObject::connect(&First, &TSingleInstance::HandedOver, [&](const QString& Name) { Handed << Name; });
  QByteArray Body = QString::fromUtf8("/tmp/그림 1.wpb").toUtf8();
  Body.append('\0');
  EXPECT_EQ(Send(Key("files"), kInstanceFileHandOver, Body), kInstanceAccepted);
  EXPECT_EQ(Send(Key("files"), kInstanceFileHandOver, QByteArray(1, '\0')), kInstanceAccepted);
  // A name without its zero, and a kind nobody handles, are refused.
  EXPECT_EQ(Send(Key("files"), kInstanceFileHandOver, "x.wpe"), kInstanceRefused);
  EXPECT_EQ(Send(Key("files"), 9), kInstanceRefused);
  ASSERT_TRUE(test::RunUntil({}, [&] { return Handed.size() >= 2; }));
  EXPECT_EQ(Handed, QStringList({QString::fromUtf8("/tmp/그림 1.wpb"), QString()}));
  TSingleInstance Second(Key("files"));
  EXPECT_FALSE(Second.TryBecomeFirst());
}

TEST_F(SessionLobbyTest, TheSecondStartIsAnsweredBeforeTheFileIsOpened) {
  // Opening a handed-over image asks a question first; its event loop must
  // neither hold the second start's answer nor run inside the socket's
  // signal, where the connection can go away under it.
  TSingleInstance First(Key("asking"));
  ASSERT_TRUE(First.TryBecomeFirst());
  std::atomic<bool> Answered = false;
  bool AnsweredBeforeOpening = false;
  QStringList Handed;
  QObject::connect(&First, &TSingleInstance::HandedOver, [&](const QString& Name) {
    AnsweredBeforeOpening = test::RunUntil({}, [&] { return Answered.load(); }, 30000);
    Handed << Name;
  });
  std::atomic<bool> Done = false;
  bool Accepted = false;
  std::thread Second([&] {
    TSingleInstance Client(Key("asking"));
    Accepted = Client.HandOver("pic.png", 10000);
    Answered = true;
    Done = true;
  });
  EXPECT_TRUE(test::RunUntil({}, [&] { return Done.load() && !Handed.isEmpty(); }, 60000));
  Second.join();
  EXPECT_TRUE(Accepted);
  EXPECT_TRUE(AnsweredBeforeOpening);
  // A relative name means the file in the second start's folder.
  EXPECT_EQ(Handed, QStringList{QDir::current().absoluteFilePath("pic.png")});
}

TEST_F(SessionLobbyTest, TheChannelLivesOnlyWhereNoOtherUserCanCreateIt) {
  // Environment values put back however the test ends.
  struct TSavedEnvironment {
    struct TValue {
      const char* Name;
      QByteArray Value;
      bool Set;
    };
    std::vector<TValue> Values;
    TSavedEnvironment() {
      for (const char* Name : {"XDG_RUNTIME_DIR", "TMPDIR", "DISPLAY", "WAYLAND_DISPLAY"})
        Values.push_back({Name, qgetenv(Name), qEnvironmentVariableIsSet(Name)});
    }
    ~TSavedEnvironment() {
      for (const TValue& V : Values) V.Set ? qputenv(V.Name, V.Value) : qunsetenv(V.Name);
    }
  } Saved;
  // Socket paths are short: a folder of its own near the root.
  struct TShortFolder {
    std::filesystem::path Path;
    TShortFolder() {
      char Name[] = "/tmp/qlXXXXXX";
      Path = ::mkdtemp(Name);
    }
    ~TShortFolder() {
      std::error_code Ec;
      std::filesystem::remove_all(Path, Ec);
    }
  } Base;
  const auto Private = [](const QString& Folder) {
    struct stat Info = {};
    return ::lstat(QFile::encodeName(Folder).constData(), &Info) == 0 && S_ISDIR(Info.st_mode) &&
           Info.st_uid == ::getuid() && (Info.st_mode & 077) == 0;
  };
  const std::filesystem::path Short = Base.Path / "rt", Long = Base.Path / std::string(120, 'r'),
                              Temp = Base.Path / "tmp";
  for (const auto& Path : {Short, Long, Temp}) std::filesystem::create_directories(Path);
  for (const auto& Path : {Short, Long}) std::filesystem::permissions(Path, std::filesystem::perms::owner_all);
  qunsetenv("WAYLAND_DISPLAY");
  qputenv("TMPDIR", QByteArray::fromStdString(Temp.string()));
  qputenv("DISPLAY", ":1");

  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(Short.string()));
  const QString InRuntime = TSingleInstance::ServerNameFor("Quillora");
  EXPECT_EQ(QFileInfo(InRuntime).absolutePath(), QString::fromStdString(Short.string()));
  qputenv("DISPLAY", ":2");
  EXPECT_NE(TSingleInstance::ServerNameFor("Quillora"), InRuntime) << "two displays share a channel";

  // Too long for a socket path: the user's own folder in the temporary
  // folder, made private, never a bare name anyone can bind.
  qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(Long.string()));
  const QString Fallback = TSingleInstance::ServerNameFor("Quillora");
  ASSERT_TRUE(QDir::isAbsolutePath(Fallback)) << Fallback.toStdString();
  EXPECT_TRUE(Private(QFileInfo(Fallback).absolutePath())) << Fallback.toStdString();
  EXPECT_TRUE(QFileInfo(Fallback).absolutePath().startsWith(QString::fromStdString(Temp.string())));

  // That folder opened to others (as one made by somebody else would be):
  // no channel at all, and the start runs on its own.
  std::filesystem::permissions(QFileInfo(Fallback).absolutePath().toStdString(), std::filesystem::perms::all);
  EXPECT_EQ(TSingleInstance::ServerNameFor("Quillora"), QString());
  TSingleInstance Alone(QStringLiteral("alone"));
  EXPECT_TRUE(Alone.TryBecomeFirst());
  EXPECT_FALSE(Alone.IsFirst());
  EXPECT_FALSE(Alone.HandOver("x.wpb", 100));
}

TEST_F(SessionLobbyTest, TheLobbysHandOverStartsItsSessionWithinTheFieldsRanges) {
  TFrameSide Host(Folder.Path(), "host");
  TSingleInstance Channel(Key("lobby"));
  ASSERT_TRUE(Channel.TryBecomeFirst());
  Host.Frame->ListenForLobby(Channel);
  Host.Lobby.WriteBool("QuilloraConfig", "IsServer", true);
  Host.Lobby.WriteString("QuilloraConfig", "User", "LOBBYHOST");
  Host.Lobby.WriteInt("QuilloraConfig", "X", 5000);
  Host.Lobby.WriteInt("QuilloraConfig", "Y", 200);
  Host.Lobby.WriteInt("QuilloraConfig", "Port", 0);
  Host.Lobby.WriteInt("QuilloraConfig", "MaxConnections", 9);
  Host.Lobby.WriteInt("QuilloraConfig", "Layer", 3);
  EXPECT_EQ(Send(Key("lobby"), kInstanceLobbyHandOver, {}, {&Host}), kInstanceAccepted);
  ASSERT_TRUE(Host.Frame->NetworkedDocumentOpen());
  EXPECT_EQ(Host.Net().EditServerUser().text(), "LOBBYHOST");
  EXPECT_EQ(Host.Net().SpinEditNetWidth().value(), 3000);
  EXPECT_EQ(Host.Net().SpinEditMaxMember().value(), 4);
  EXPECT_EQ(Host.Window()->Paper().Width(), 3000);
  EXPECT_EQ(Host.Window()->Paper().Height(), 200);
  EXPECT_EQ(Host.Window()->Paper().Layers()->LayerCount(), 12);
  EXPECT_FALSE(Host.Net().isVisible());
  EXPECT_TRUE(Host.Chat().isVisible());
  EXPECT_EQ(Host.Chat().Members(), QStringList{"@LOBBYHOST"});

  // Not while a networked document is open.
  Host.Lobby.WriteString("QuilloraConfig", "User", "OTHER");
  EXPECT_EQ(Send(Key("lobby"), kInstanceLobbyHandOver, {}, {&Host}), kInstanceRefused);
  EXPECT_EQ(Host.Net().EditServerUser().text(), "LOBBYHOST");
  EXPECT_EQ(Host.Frame->DrawWindows().size(), 1u);

  // A member's hand-over joins the address it names.
  TFrameSide Member(Folder.Path(), "member");
  const test::TClosedPort Closed;
  Member.Lobby.WriteString("QuilloraConfig", "User", "LOBBYGUEST");
  Member.Lobby.WriteString("QuilloraConfig", "IPAddress", "127.0.0.1");
  Member.Lobby.WriteInt("QuilloraConfig", "Port", Closed.Port());
  ASSERT_TRUE(Member.Frame->LobbyHandOver());
  EXPECT_EQ(Member.Net().EditClientUser().text(), "LOBBYGUEST");
  EXPECT_EQ(Member.Net().SpinEditPort().value(), Closed.Port());
  EXPECT_FALSE(Member.Net().isVisible());
  EXPECT_TRUE(Member.Chat().isVisible());
  ASSERT_TRUE(test::RunUntil({&Member}, [&] { return Member.Session().Phase() == TSessionPhase::None; }));
  EXPECT_EQ(Member.Chat().Messages(), QStringList({"<サーバに接続 (127.0.0.1) >", "<接続出来ません>"}));
}

TEST_F(SessionLobbyTest, AListeningLobbyHearsOfJoinsDeparturesAndTheEndInOrder) {
  TFrameSide Host(Folder.Path(), "host"), Member(Folder.Path(), "member");
  const QString LobbyKey = Key("notices");
  Host.Frame->SetLobby(&Host.Lobby, LobbyKey);
  TSingleInstance Lobby(LobbyKey);
  ASSERT_TRUE(Lobby.TryBecomeFirst());
  std::vector<uint32_t> Heard;
  Lobby.SetCommandHandler(kInstanceLobbyNotice, 4, [&](const QByteArray& Body) {
    if (Body.size() == 4) Heard.push_back(ReadInt32(reinterpret_cast<const uint8_t*>(Body.data())));
    return kInstanceAccepted;
  });
  test::StandBy(Host, 2, 1, 80, 60, "HOST");
  test::ConnectTo(Member, test::PortOf(Host), "GUEST");
  ASSERT_TRUE(test::RunUntil({&Host, &Member}, [&] { return Member.Established() && Heard.size() == 1; }));
  Member.Window()->parentWidget()->close();
  ASSERT_TRUE(test::RunUntil({&Host}, [&] { return Heard.size() == 2; }));
  Host.Window()->parentWidget()->close();
  ASSERT_TRUE(test::RunUntil({&Host}, [&] { return Heard.size() == 3; }));
  EXPECT_EQ(Heard, (std::vector<uint32_t>{0x603, 0x604, 0x602}));
}

TEST_F(SessionLobbyTest, NoticesToALobbyThatDoesNotListenAreDroppedWithoutWaiting) {
  TLobbyNotifier Notifier(Key("nobody"));
  for (uint32_t Notice : {0x602u, 0x603u, 0x604u}) Notifier.Post(Notice);
  EXPECT_FALSE(Notifier.Idle());
  ASSERT_TRUE(test::RunUntil({}, [&] { return Notifier.Idle(); }));
}

}  // namespace
}  // namespace quillora
