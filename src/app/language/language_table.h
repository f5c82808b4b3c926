#pragma once

// Every text of the interface that depends on the language, in Korean and
// English, plus the fixed texts that windows show in every language. Plain
// data: no Qt, UTF-8 throughout. Padding blanks are part of the texts.

#include <span>
#include <string_view>

namespace quillora {

// One row of the language table. Key is a message name (msg…, title…,
// hint…, lbl…, tool…) or a control, "Window.Control" ("Window.Caption" for
// the window's own caption). A row that gives two controls the same text
// names the second one in SecondKey; otherwise SecondKey is empty.
struct TLanguageRow {
  std::string_view Key;
  std::string_view SecondKey;
  std::string_view Korean;
  // Empty only for our own message rows whose English is the engine's.
  std::string_view English;
};

// Message texts that windows and the engine show in boxes, captions and
// status texts.
std::span<const TLanguageRow> MessageRows();
// Captions and hints, in the order the language switch assigns them.
std::span<const TLanguageRow> CaptionRows();

// The shortcut help, line by line (empty lines included).
struct THelpLine {
  std::string_view Korean;
  std::string_view English;
};
inline constexpr int kHelpLineCount = 28;
std::span<const THelpLine> HelpLines();

// Texts shown as they stand in every language.

// Start-up, when the previous run left its recovery file behind.
inline constexpr std::string_view kTextRecoveryNotice = "前回異常終了しましたので、ファイルを復帰します。";
// Session end (the chat-window lines of the session itself live with the session).
inline constexpr std::string_view kTextServerLost = "サーバが落ちたので切断します。";
inline constexpr std::string_view kTextServerClosed = "<サーバ切断>";
inline constexpr std::string_view kTextEventsSaved = "イベントデータを保存しました。";
// Picture files.
inline constexpr std::string_view kTextUnknownPictureFormat = "未知の形式です！";
inline constexpr std::string_view kTextWarningTitle = "警告";
inline constexpr std::string_view kTextBrokenEventData = "イベントデータ部が壊れています。イベントデータ出力は無効です。";
inline constexpr std::string_view kTextTrueCanvasError = "表示用画像ではありません(TrueCanvasError)";
// Layer window: combining cannot be undone; layers of different modes do not combine.
inline constexpr std::string_view kTextConfirmCombine = "取り消し出来ませんが、統合しますか？";
inline constexpr std::string_view kTextCannotCombineModes = "別種レイヤの統合は出来ません！";
// Brush window: hints of the effect, environment and speed bars.
inline constexpr std::string_view kHintWatercolorEffect = "最初に触れた色が、どれだけ描画色に影響するか";
inline constexpr std::string_view kHintBlurEffect = "どれだけ強力にボカシをかけるか";
inline constexpr std::string_view kHintWatercolorEnv = "描画周囲の色がどれだけ影響するか";
inline constexpr std::string_view kHintWatercolorSpeed = "選択している色に変化するまでのストローク距離長";
// Colour window: hint of the current-colour preview.
inline constexpr std::string_view kHintColorPreview = "現在選択されている色です。";
// Network window: the connect button.
inline constexpr std::string_view kCaptionConnectButton = "접속";
// Main frame: the two language items.
inline constexpr std::string_view kCaptionKoreanItem = "Korean(&K)  ";
inline constexpr std::string_view kCaptionEnglishItem = "English(&E)";
// Replay-options dialog.
inline constexpr std::string_view kTitleReplayOptions = "이벤트 재생옵션";
inline constexpr std::string_view kCaptionReplayScaleGroup = "재생배율";
inline constexpr std::string_view kCaptionReplayUnscaled = "등배재생 (추천)";
inline constexpr std::string_view kCaptionReplayScaled = "확대축소재생";
inline constexpr std::string_view kCaptionScaleSettingGroup = "배율설정";
inline constexpr std::string_view kCaptionScaleSuffix = "배로재생";
inline constexpr std::string_view kWarningScaledReplay = "확축 재생시 데이터 재현은 보증 할수 없음";
inline constexpr std::string_view kWarningAddAfterReplay = "재생후의 데이터 추가는 이상을 일으킴";

}  // namespace quillora
