/*
 * Holds the interface texts in Korean and English as three constant tables and hands them out as
 * read-only views. Message and caption rows carry keys to search by; the help lines are known by
 * position alone. The tables sit in the unnamed namespace, so code elsewhere reaches them through
 * the three functions at the end. Nothing here picks a language: a row offers its texts side by
 * side and the reader chooses the field. The literals are plain narrow strings, so the file has to
 * be saved and compiled as UTF-8 for the texts to come out as UTF-8.
 */
#include "app/language/language_table.h"

#include <iterator>

namespace quillora {
namespace {

// Fields are filled by position: Key, SecondKey, Korean, English. The {} in second place has to
// stay, because {"msgX", "파일", "File"} would still compile, with the Korean text as SecondKey, the
// English one as Korean and nothing as English. In msgReplayCanvasTooLarge, msgReplayNoCanvas and
// msgEventExportFailed the last {} gives an empty view, so a reader that wants English finds no
// text in those rows. Limits and keys inside a text, such as 5000 pixels or "Pen (B)", are mere
// words: when the limit or the shortcut changes, each language of the row must be edited too.
constexpr TLanguageRow kMessageRows[] = {
    {"msgFileNotFound", {}, "파일이 발견되지 않습니다! ", "Can not find file!"},
    {"msgUnknownFormat", {}, "알수없는 형식임!", "Unknown file format!"},
    {"msgNoExportAfterThis", {}, "이후, 이벤트 데이터를 저장 할수 없게 됩니다만, 정말 괜찮습니까?     ", "After this event, you can't export event data, OK?"},
    {"msgClipboardNotBitmap", {}, "클립 보드의 데이터가 비트맵 형식이지 않습니다.          ", "Clip board's data is not BITAMP format"},
    {"msgReplayFinished", {}, "불러온 파일 재생 종료     ", "Imported"},
    {"msgReplayStopped", {}, "재생을 정지했음   .", "Stopped event playing"},
    {"msgReplaying", {}, "불러온 파일 재생중      ", "Playing imported file"},
    {"msgLayerMemory", {}, "레이어/ 사용메모리 ", "Layer/ used memory "},
    {"msgConfirmExit", {}, "어플리케이션을 종료합니까?      ", "Are you ready to close application?"},
    {"msgImageSaved", {}, "이미지를 보존했음 ", "Saved image."},
    {"msgSavingImage", {}, "이미지를 보존하는 중...", "Saving image..."},
    {"msgEventFileExported", {}, "이벤트파일을 저장했습니다.                ", "Exported event file."},
    {"msgDangerousData", {}, "위험한 데이터이므로 불러오기를 중지합니다.", "Aborted, because of dangerous data!"},
    {"msgCaptured", {}, "진행중인 화면을 캡쳐했습니다.       ", "Captured active window."},
    {"titleResize", {}, "사이즈변경", "Resize"},
    {"titleResolution", {}, "해상도변경", "Change resolution"},
    {"msgSettingsSaved", {}, "「설정을 보존했음」   ", "\"Saved Setting\""},
    {"msgNoUndoAfterThis", {}, "제거할수 없게됩니다만, 괜찮습니까?  .", "After this event, you can't Undo, OK?"},
    {"msgConfirmClose", {}, "정말로 닫습니까?  ", "Are you sure to close?"},
    {"hintSizeOn", {}, "압축사이즈ON", "EnableSize"},
    {"hintSizeOff", {}, "압축사이즈OFF", "DisableSize"},
    {"hintTransparencyOn", {}, "압축투명도ON", "EnableTransparency"},
    {"hintTransparencyOff", {}, "압축투명도OFF", "DisableTransparency"},
    {"hintEdgeSmoothOn", {}, "끝을 매끄럽게   ", "EnableEdgeSmooth"},
    {"hintEdgeSmoothOff", {}, "끝을 매끄럽게 않함", "DisableEdgeSmooth"},
    {"lblMinimumSize", {}, "최소사이즈 ", "MinimumSize "},
    {"lblBrushWidth", {}, "최대넓이  ", "BrushWidth "},
    {"lblEffect", {}, "효과 ", "Effect "},
    {"lblEnvEffect", {}, "환경영향 ", "EnvEffect "},
    {"lblPenetrate", {}, "침투속도 ", "Penetrate "},
    {"lblPressCorrect", {}, "압축보정 ", "PressCorrect "},
    {"toolPencilPen", {}, "연필  /  펜  ", "\"Pencil/Pen\""},
    {"toolWatercolor", {}, "『수채풍』", "\"Watercolor\""},
    {"toolBlurFormer", {}, "『흐리게』구", "\"Blur (former)\""},
    {"toolBlurNew", {}, "『흐리게』신", "\"Blur (new)\""},
    {"toolEraser", {}, "『지우개』  ", "\"Eraser\""},
    // Our own rows for refusals the engine knows: Korean here, English the engine's.
    {"msgReplayCanvasTooLarge", {}, "이 재생배율로는 캔버스의 크기가 5000 픽셀을 넘거나 0 픽셀이 되므로 불러오기를 중지합니다.", {}},
    {"msgReplayNoCanvas", {}, "재생할 수 있는 캔버스로 시작하지 않는 데이터이므로 불러오기를 중지합니다.", {}},
    {"msgEventExportFailed", {}, "이벤트파일을 저장할 수 없습니다.", {}},
    {"msgSaveFailed", {}, "파일을 저장할 수 없습니다.", "Could not save the file."},
    {"msgOpenFailed", {}, "파일을 열 수 없습니다.", "Could not open the file."},
    {"msgJournalFailed", {}, "작업 기록을 쓸 수 없습니다. 프로그램이 비정상 종료되면 이 그림은 복구되지 않습니다.",
     "The crash journal cannot be written: this picture will not come back if the program ends abnormally."},
    {"msgRecovered", {}, "복구했습니다: ", "Recovered: "},
    {"msgNotRecovered", {}, "복구하지 못했습니다: ", "Could not recover: "},
    // Our own rows: the tools window's tooltips, each tool with its key.
    {"hintToolPen", {}, "펜 (B)", "Pen (B)"},
    {"hintToolMove", {}, "레이어 이동 (V)", "Move the layer (V)"},
    {"hintToolPick", {}, "스포이트 (I)", "Pick a colour (I)"},
    {"hintToolLine", {}, "직선 (N)", "Straight line (N)"},
    {"hintToolRectFill", {}, "사각형 칠하기", "Fill a rectangle"},
    {"hintToolRectClear", {}, "사각형 지우기 (X)", "Clear a rectangle (X)"},
    {"hintToolPolygonFill", {}, "다각형 칠하기", "Fill a polygon"},
    {"hintToolPolygonClear", {}, "다각형 지우기", "Clear a polygon"},
    {"hintToolHand", {}, "화면 스크롤 (H, Space)", "Scroll the view (H, Space)"},
    {"hintToolRotate", {}, "화면 회전 (Alt), 더블클릭으로 100%", "Rotate the view (Alt); double click: 100 %"},
    {"hintToolZoomIn", {}, "확대 (F5)", "Zoom in (F5)"},
    {"hintToolZoomOut", {}, "축소 (F6)", "Zoom out (F6)"},
    // Our own rows: the layer window's tooltips.
    {"hintLayer", {}, "레이어 ", "Layer "},
    {"hintLayerShown", {}, "표시 (클릭: 숨기기, Ctrl+클릭: 이 레이어만 표시)", "Shown (click: hide; Ctrl+click: this layer alone)"},
    {"hintLayerHidden", {}, "숨김 (클릭: 표시)", "Hidden (click: show)"},
    {"hintLayerMode", {}, "합성 방식 (클릭: 다음 방식)", "Blend mode (click: the next one)"},
    {"hintLayerOpacity", {}, "불투명도 (선택된 레이어에서 드래그)", "Opacity (drag on the active layer)"},
    {"hintModeNormal", {}, "보통", "Normal"},
    {"hintModeMultiply", {}, "곱하기", "Multiply"},
    {"hintModeAdd", {}, "더하기", "Add"},
    {"hintModeSubtract", {}, "빼기", "Subtract"},
    // The replay bar of a window that replays a recording.
    {"replayPlay", {}, "재생", "Play"},
    {"replayPause", {}, "일시정지", "Pause"},
    {"replaySpeed", {}, "속도", "Speed"},
    {"replayStrokesPerSecond", {}, "획/초", "strokes/s"},
    {"replayFastest", {}, "최고 속도", "As fast as possible"},
    {"replayStroke", {}, "획", "Stroke"},
    {"replayEvent", {}, "이벤트", "Event"},
    {"msgReplayDrawHere", {}, "여기서부터 그립니까? 기록에서 이 지점 이후의 이벤트는 삭제됩니다.",
     "Draw from here? The recording's events after this point will be dropped."},
};

// Position counts here as well as the key: ApplyLanguage runs the bound setters in table order, so
// moving a row changes when its control gets its text. The order does not follow the control
// names; TabSheet2 stands before TabSheet1. A row serves two controls at most, as LabelClientUser
// and LabelServerUser show, and a third needs a row of its own. Equal texts may stand in separate
// rows: "폭" belongs to NetWindow.LabelNetWidth, NewWindow.Label3 and SizeWindow.LabelWidth, so a
// new wording has to be entered three times. In menu texts "&" marks the accelerator letter and
// "\t" sets off the shortcut; an edit must keep both.
constexpr TLanguageRow kCaptionRows[] = {
    {"QuilloraMain.File1", {}, "파일(&F)", "File(&F)"},
    {"QuilloraMain.FileNewItem", {}, "신규작성(&N)...", "New(&N)..."},
    {"QuilloraMain.FileOpenItem", {}, "열기(&O)...", "Open(&O)..."},
    {"QuilloraMain.FileRecentItem", {}, "최근 파일(&R)", "Open Recent(&R)"},
    {"QuilloraMain.FileCloseItem", {}, "닫는다(&C)", "Close(&C)"},
    {"QuilloraMain.FileSaveItem", {}, "저장(&S)", "Save(&S)"},
    {"QuilloraMain.FileSaveAsItem", {}, "다른이름으로저장(&A)...", "SaveAs(&A)..."},
    {"QuilloraMain.FileSaveCopyItem", {}, "복사파일 저장(&Y)", "SaveCopy(&Y)..."},
    {"QuilloraMain.EventImportItem", {}, "이벤트파일 불러오기(&I)...         ", "Import event file(&I)..."},
    {"QuilloraMain.EventExportItem", {}, "이벤트 파일의 저장(&E)...            ", "Export event file(&E)..."},
    {"QuilloraMain.TimelapseItem", {}, "타임랩스 동영상(&T)...", "Timelapse video(&T)..."},
    {"QuilloraMain.EnvWinItem", {}, "환경설정(&P)...", "Preference(&P)..."},
    {"QuilloraMain.FileExitItem", {}, "종료(&X)", "Exit(&X)"},
    {"QuilloraMain.Edit1", {}, "편집(&E)", "Edit(&E)"},
    {"QuilloraMain.UndoItem", {}, "실행취소(&Z)", "Undo(&X)"},
    {"QuilloraMain.PaperResizeItem", {}, "용지사이즈 변경..", "Resize..."},
    {"QuilloraMain.PaperResolutionItem", {}, "용지해상도 변경..", "Reolution..."},
    {"QuilloraMain.PaperColorItem", {}, "선택색을 용지색에 설정(&P)    ", "Change paper color(&P)"},
    {"QuilloraMain.PasteItem", {}, "클립보드에 붙이기(&V)         ", "Paste from clipboard(&V)"},
    {"QuilloraMain.VFlipItem", {}, "표시부분 상하반전 ", "Vertical turn over (Visible layer)"},
    {"QuilloraMain.HFlipItem", {}, "표시부분 좌우반전 ", "Horizontal turn over (Visible layer)"},
    {"QuilloraMain.Rotate180Item", {}, "표시부분 180도 회전", "Rotate 3.14[rad] (Visible layer)"},
    {"QuilloraMain.NegaPosiItem", {}, "표시부분 명암반전     ", "Reversal (Visible layer)"},
    {"QuilloraMain.RotateRightItem", {}, "화면 우회전 ", "Rotate right"},
    {"QuilloraMain.RotateLeftItem", {}, "화면 좌회전 ", "Rotate left"},
    {"QuilloraMain.Show1", {}, "표시(&V)", "Show(&V)"},
    {"QuilloraMain.ZoomInItem", {}, "확대표시\tCtrl+\"+\"", "ZoomIn\tCtrl+\"+\""},
    {"QuilloraMain.ZoomOutItem", {}, "축소표시\tCtrl+\"-\"", "ZoomOut\tCtrl+\"-\""},
    {"QuilloraMain.EventWaitItem", {}, "이벤트 재생에 무게를 건다     ", "Event playing with weight"},
    {"QuilloraMain.EventStopItem", {}, "이벤트 재생정지   ", "Stop event playing"},
    {"QuilloraMain.CopyItem", {}, "표시화면 복사(클립보드에)           ", "Paste to clipboard"},
    {"QuilloraMain.CaptureSaveItem", {}, "디폴트 영역에 연월일 번호로 BITMAP저장", "Quick save as BMP"},
    {"QuilloraMain.Window1", {}, "윈도우(&W)", "Window(&W)"},
    {"QuilloraMain.WindowCascadeItem", {}, "겹쳐표시(&C)  ", "Cascade(&C)"},
    {"QuilloraMain.WindowTileItem", {}, "나열표시(&T)  ", "Tile(&C)"},
    {"QuilloraMain.WindowArrangeItem", {}, "윈도우정렬(&A)", "Arrange(&A)"},
    {"QuilloraMain.WindowMinimizeItem", {}, "전부 최소화(&M) ", "Minimize(&M)"},
    {"QuilloraMain.ShowAllToolItem", {}, "모든 툴을 표시    ", "Show all tools"},
    {"QuilloraMain.DefaultToolPosItem", {}, "툴 위치의 초기화  ", "Set default tool pos"},
    {"QuilloraMain.ToolWinItem", {}, "도구 상자 표시    ", "Show ToolBox"},
    {"QuilloraMain.ColorWinItem", {}, "컬러팔레트 표시   ", "Show ColorPalette"},
    {"QuilloraMain.BrushWinItem", {}, "브러쉬 툴 표시  ", "Show BrushWindow"},
    {"QuilloraMain.PreviewWinItem", {}, "미리보기 표시 ", "Show PreviewWindow"},
    {"QuilloraMain.LayerWinItem", {}, "레이어 윈도우 표시    ", "Show LayerWindow"},
    {"QuilloraMain.NetworkItem", {}, "네트웤(&N)", "Network(&N)"},
    {"QuilloraMain.NetHomepageItem", {}, "Quillora WebPage 열기            ", "Open Quillora support site through WebBrowser"},
    {"QuilloraMain.NetUploadItem", {}, "화면 데이터를 업로드 한다.                      ", "Upload image through WebBrowser"},
    {"QuilloraMain.NetLatestItem", {}, "최근 업그림 보기", "View latest contribution."},
    {"QuilloraMain.NetClientItem", {}, "네트워크 윈도우 표시(&N)...       ", "Show NetworkWindow(&N)..."},
    {"QuilloraMain.NetFinishItem", {}, "네트워크 종료(&E)      ", "Finish Networking(&E)"},
    {"ChatWindow.Caption", {}, "채팅 윈도우       ", "ChatWindow"},
    {"NetWindow.Caption", {}, "네트워크 윈도우       ", "NetworkWindow"},
    {"NetWindow.TabSheet2", {}, "서버 대기 ", "Server"},
    {"NetWindow.TabSheet1", {}, "클라이언트 접속 ", "Client"},
    {"NetWindow.TabSheet3", {}, "네트워크 설정   ", "Network Preference"},
    {"ChatWindow.LabelMessage", {}, "메시지    ", "Message"},
    {"NetWindow.LabelNetWidth", {}, "폭", "Width"},
    {"NetWindow.LabelNetHeight", {}, "높이", "Height"},
    {"NetWindow.LabelPort", {}, "포트 번호 ", "Port"},
    {"NetWindow.ButtonStandby", {}, "대기", "Stand by"},
    {"NetWindow.LabelIP", {}, "접속지IP", "Connect IP"},
    {"NetWindow.LabelMan", {}, "최대인원", "MaxMember"},
    {"NetWindow.LabelLayer", {}, "레이어수", "LayerNum"},
    {"NetWindow.LabelClientUser", "NetWindow.LabelServerUser", "유저이름", "UserName"},
    {"NetWindow.LabelClientPassword", "NetWindow.LabelServerPassword", "패스워드  ", "Password"},
    {"NetWindow.LabelHelp", {}, "패스워드는 암호화되지 않은 채로 전송됩니다. 신뢰할 수 있는 네트워크나 터널에서만 세션을 여세요.",
     "Passwords travel in clear: hold sessions only on a trusted network or through a tunnel."},
    {"NetWindow.LabelNoPassword", {}, "패스워드가 비어 있습니다: 이 포트에 닿는 누구나 참가할 수 있습니다.",
     "No password: anyone who can reach this port may join."},
    {"QuilloraMain.Help1", {}, "Help(&H)", "Help(&H)"},
    {"QuilloraMain.N24", {}, "도움말 표시(&H)         (&H)...", "Show help(&H)..."},
    {"NewWindow.Caption", {}, "신규작성", "New"},
    {"NewWindow.Label3", {}, "폭", "Width"},
    {"NewWindow.Label4", {}, "높이", "Height"},
    {"ColorWindow.Caption", {}, "컬러팔레트    ", "Color Palette"},
    {"ColorWindow.PaintBox3.Hint", {}, "좋게 사용한 색을 보존할 수 있습니다. 왼쪽클릭으로 추출하고 오른쪽 클릭으로 저장할수 있음", "You can stock colors. Click to get, RightClick to stock brush color."},
    {"LayerWindow.Caption", {}, "레이어 관리 윈도우    ", "Layer Window"},
    {"PreviewWindow.Caption", {}, "미리보기 표시 ", "Preview Window"},
    {"EzHelpWindow.Caption", {}, "도움말 윈도우       ", "Help Window"},
    {"PenWindow2.BrushInfoPrefix", {}, "필정보 : ", "BrushInfo : "},
    {"LayerWindow.LayerItem", {}, "레이어  ", "Layer"},
    {"LayerWindow.MultiItem", {}, "신규작성 (승산레이어 / 표준)", "NewLayer (MultiplyMode/Default)"},
    {"LayerWindow.AddItem", {}, "신규작성 (가산레이어)", "NewLayer (AddMode)"},
    {"LayerWindow.SubItem", {}, "신규작성 (감산레이어)", "NewLayer (SubtractMode)"},
    {"LayerWindow.DeleteItem", {}, "진행중인 레이어의 삭제", "Delete (Active layer)"},
    {"LayerWindow.EditItem", {}, "편집", "Edit"},
    {"LayerWindow.CombineItem", {}, "표시부분 통합 ", "Combine (Shown layer)"},
    {"LayerWindow.CopyItem", {}, "진행중인 레이어의 복사", "Copy (Active layer)"},
    {"LayerWindow.CombLowerItem", {}, "아래 레이어 통합", "Combine to lower layer"},
    {"LayerWindow.FilterItem", {}, "필터    ", "Filter"},
    {"LayerWindow.UpsideDownItem", {}, "진행중인 레이어의 상하반전", "Vertical turn over (Active layer)"},
    {"LayerWindow.MirrorItem", {}, "진행중인 레이어의 좌우반전", "Horizontal turn over (Active layer)"},
    {"LayerWindow.NegaposiItem", {}, "진행중인 레이어의 명암반전    ", "Reversal (Active layer)"},
    {"LayerWindow.Rot180Item", {}, "진행중인 레이어의 180도회전", "Rotate 180[deg] (Active layer)"},
    {"EnvWindow.Caption", {}, "환경설정", "Preference"},
    {"EnvWindow.LabelJpeg", {}, "JPEG속성보존", "JPEG Save Quality"},
    {"ResoWindow.LabelWidth", {}, "신규폭", "NewWidth"},
    {"ResoWindow.LabelWidth2", {}, "신규폭", "NewWidth"},
    {"ResoWindow.LabelHeight", {}, "신규높이", "NewHeight"},
    {"ResoWindow.LabelHeight2", {}, "신규높이", "NewHeight"},
    {"ResoWindow.CheckFixed", {}, "화면 종횡비의 고정", "Fix width and height rate"},
    {"ResoWindow.LabelCaution", {}, "(주) 주로, 화면의 축소에 사용하십시오. ", "(*) Use mainly minimize."},
    {"SizeWindow.LabelWidth", {}, "폭", "Width"},
    {"SizeWindow.LabelHeight", {}, "높이", "Height"},
    {"SizeWindow.RadioButton1", {}, "왼쪽위  ", "TopLeft"},
    {"SizeWindow.RadioButton2", {}, "위    ", "Top"},
    {"SizeWindow.RadioButton3", {}, "오른쪽위", "TopRight"},
    {"SizeWindow.RadioButton4", {}, "왼쪽  ", "Left"},
    {"SizeWindow.RadioButton5", {}, "중앙", "Center"},
    {"SizeWindow.RadioButton6", {}, "오른쪽", "Right"},
    {"SizeWindow.RadioButton7", {}, "왼쪽밑  ", "BottomLeft"},
    {"SizeWindow.RadioButton8", {}, "아래  ", "Bottom"},
    {"SizeWindow.RadioButton9", {}, "오른쪽밑", "BottomRight"},
    {"EzHelpWindow.TabSheet1", {}, "단축키        ", "Short cuts"},
};

constexpr THelpLine kHelpLines[] = {
    {"[Ctrl][+] / [F5] 『Zoom In』   ", "[Ctrl][+] / [F5]  \"ZoomIn\""},  // 1
    {"[Ctrl][-] / [F6] 『Zoom Out』    ", "[Ctrl][-] / [F6]  \"ZoomOut\""},  // 2
    {"[SPACE][Ctrl][클릭] 『Zoom In』       ", "[SPACE][Ctrl][Click] \"ZoomIn\""},  // 3
    {"[SPACE][Ctrl][Alt][클릭] 『Zoom Out』        ", "[SPACE][Ctrl][Alt][Click] \"ZoomOut\""},  // 4
    {"", ""},  // 5
    {"[Ctrl][Alt][+] 『Zoom In (윈도우 사이즈 자동변경)』      ", "[Ctrl][Alt][+] \"ZoomIn (Auto window resize)\""},  // 6
    {"[Ctrl][Alt][-] 『Zoom Out (윈도우 사이즈 자동변경)』       ", "[Ctrl][Alt][-] \"ZoomOut (Auto window resize)\""},  // 7
    {"[Ctrl][Z] 『실행취소(각 레이어에 최대 8회)』       ", "[Ctrl][Z] \"Undo (Max 8 times /layer)\""},  // 8
    {"", ""},  // 9
    {"[Delete] 『진행중인 레이어를 무색화』    ", "[Delete] \"Clear layer\""},  // 10
    {"[Insert] 『진행중인 레이어를 묘화색으로 칠한다』 ", "[Insert] \"Fill layer use brush color\""},  // 11
    {"", ""},  // 12
    {"[SPACE][drug] 『표시화면의 스크롤』       ", "[SPACE][Drag] \"Scroll view\""},  // 13
    {"[Alt][drug] 『표시화면의 일시적인 회전([Alt]로 돌아옴)』", "[Alt][Drag] \"Rotate view ([Alt] to return)\""},  // 14
    {"[Ctrl][Alt][drug] 『횡이동으로 펜 사이즈 변경』     ", "[Ctrl][Alt][Drag] \"Change pen width\""},  // 15
    {"[우 클릭] 또는 [Shift]『스포이트:커서위치의 색을 묘화색에 취입』           ", "[Right click] or [Shift] \"Spoit: Pick up cursor position's color\""},  // 16
    {"[Ctrl+스포이트] 진행중인 레이어의 색을 취입』     ", "[Ctrl+Spoit] \"Pick up ActiveLayer's color"},  // 17
    {"", ""},  // 18
    {"[Tab] 『툴 윈도우의 표시·비표시 전환』          ", "[Tab] \"Show/Hide, ToolWindow\""},  // 19
    {"[A] 『묘화툴·펜 전환』           ", "[A] \"BrushTool/ Pen\""},  // 20
    {"[S] 『묘화툴·수책 전환』         ", "[S] \"BrushTool/ Watercolor\""},  // 21
    {"[D] 『묘화툴·물방울 변환』       ", "[D] \"BrushTool/ Blur\""},  // 22
    {"[F] 『묘화툴·지우개 전환』           ", "[F] \"BrushTool/ Eraser\""},  // 23
    {"[E] 『묘화툴, 왼쪽에 설정』               ", "[E] \"BrushTool/ Change to right setting\""},  // 24
    {"[R] 『묘화툴, 오른쪽에 설정』             ", "[R] \"BrushTool/ Change to left setting\""},  // 25
    {"[더블클릭으로 흐리게] 『붓으로 흐리게(구)』          ", "[Change to Blur with double click] \"Former blur brush\""},  // 26
    {"", ""},  // 27
    {"[Ctrl+레이어 명암/불명암 버튼의 클릭] 명암/불명암 상태의 전체반전』 ", "[Ctrl+ Layer visible button] \"Set the layer visible inverse\""},  // 28
};
// Ties the table to the count the header publishes: a line added or removed here alone stops the
// build. Without it, a loop up to kHelpLineCount would miss the last of 29 lines, or with 27 lines
// would read index 27 when the last valid one is 26. The array takes its size from its
// initialisers, and the check depends on that. Declared with [kHelpLineCount] instead, it would
// fill a missing line with two empty texts and the sizes would still agree. Only the number is
// checked, not the order or the wording.
static_assert(std::size(kHelpLines) == kHelpLineCount);

}  // namespace

// The array converts to a span over all its rows, with the length taken from the array's type, so
// a new row is included without a change here. The rows and the literals they point to have static
// storage: the span and the views inside it stay valid for the whole run, and a caller may keep
// them without copying the text. Nothing is built at the call. The data is constant-initialised
// and never written, so it can be read while static objects of other files are still being set up,
// and from several threads at once.
std::span<const TLanguageRow> MessageRows() { return kMessageRows; }
// A row for two controls appears once in this span, so a search by control name has to compare
// both Key and SecondKey; with Key alone, NetWindow.LabelServerUser and
// NetWindow.LabelServerPassword would not be found. The other rows have an empty SecondKey, so an
// empty search key would match the very first row, QuilloraMain.File1, unless the caller rules it
// out beforehand. Keys in this table contain a dot and those of the message table do not, which
// keeps the two sets apart even when both are searched with the same string. New keys should keep
// to that.
std::span<const TLanguageRow> CaptionRows() { return kCaptionRows; }
// The assertion above fixes the length, so an index from 0 to 27 is in range without a further
// test. Blank lines arrive as entries whose two texts are empty, not as gaps. A caller that skips
// them loses the grouping and ends up with 23 lines instead of the 28 that HelpText announces. As
// with the other two tables, the caller reads the Korean or the English field of the entry it has
// reached.
std::span<const THelpLine> HelpLines() { return kHelpLines; }

}  // namespace quillora
