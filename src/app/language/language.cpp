/*
 * Looks up texts by key in two tables treated as one run of rows, and keeps bound setters supplied
 * with the text of the current language. Binding delivers the text at once and stores the row, so
 * a later switch needs no key search. Bindings stay sorted by row, which makes a switch call the
 * setters in table order. The remaining functions pick the start language and reduce menu captions
 * to plain words.
 */
#include "app/language/language.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>

namespace quillora {
namespace {

// Position of a key in table order (messages, then captions), or npos.
std::size_t RowOf(std::string_view Key) {
  const auto Messages = MessageRows();
  const auto Captions = CaptionRows();
  for (std::size_t I = 0; I < Messages.size(); ++I)
    if (Messages[I].Key == Key) return I;
  // A caption's second key leads to the same row; an empty one is skipped so that an empty key
  // cannot match it.
  for (std::size_t I = 0; I < Captions.size(); ++I)
    if (Captions[I].Key == Key || (!Captions[I].SecondKey.empty() && Captions[I].SecondKey == Key))
      return Messages.size() + I;
  return std::string_view::npos;
}

const TLanguageRow& RowAt(std::size_t Row) {
  const auto Messages = MessageRows();
  // With 40 messages, row 42 is the caption at index 2.
  return Row < Messages.size() ? Messages[Row] : CaptionRows()[Row - Messages.size()];
}

std::string TextOf(const TLanguageRow& Row, int Code) {
  if (Code == TLanguage::kKorean) return std::string(Row.Korean);
  // A row without its own English text gets it from EnglishText by key.
  if (Row.English.empty()) return EnglishText(Row.Key);
  return std::string(Row.English);
}

}  // namespace

TLanguage::TLanguage() = default;
TLanguage::~TLanguage() = default;

bool TLanguage::ApplyLanguage(int Code) {
  // An unsupported code is refused before anything changes, so the current language stays.
  if (Code != kKorean && Code != kEnglish) return false;
  Code_ = Code;
  // By index: a setter that deletes an owner shortens the list under the loop.
  for (std::size_t I = 0; I < Bindings_.size(); ++I)
    Bindings_[I].Setter(QString::fromStdString(TextOf(RowAt(Bindings_[I].Row), Code_)));
  return true;
}

std::string TLanguage::Text(std::string_view Key) const {
  const std::size_t Row = RowOf(Key);
  return Row == std::string_view::npos ? std::string() : TextOf(RowAt(Row), Code_);
}

std::vector<std::string> TLanguage::HelpText() const {
  std::vector<std::string> Lines;
  for (const THelpLine& Line : HelpLines()) Lines.emplace_back(Code_ == kKorean ? Line.Korean : Line.English);
  return Lines;
}

bool TLanguage::Bind(QObject* Owner, std::string_view Key, std::function<void(const QString&)> Setter) {
  const std::size_t Row = RowOf(Key);
  if (Owner == nullptr || Row == std::string_view::npos) return false;
  // Asked before the insertion below, which would make the answer false; one connection per owner
  // is enough because Unbind drops all its bindings.
  const bool FirstOfOwner = std::none_of(Bindings_.begin(), Bindings_.end(),
                                         [Owner](const TBinding& B) { return B.Owner == Owner; });
  // Called before the move below empties Setter.
  Setter(QString::fromStdString(TextOf(RowAt(Row), Code_)));
  // upper_bound puts a new binding after those of the same row: adding row 5 to 3, 5, 5, 8 places
  // it before 8.
  const auto At = std::upper_bound(Bindings_.begin(), Bindings_.end(), Row,
                                   [](std::size_t R, const TBinding& B) { return R < B.Row; });
  Bindings_.insert(At, TBinding{Row, Owner, std::move(Setter)});
  // The connection ends with either side, so a language that dies first is never called either.
  if (FirstOfOwner) connect(Owner, &QObject::destroyed, this, [this, Owner] { Unbind(Owner); });
  return true;
}

void TLanguage::Unbind(QObject* Owner) {
  std::erase_if(Bindings_, [Owner](const TBinding& B) { return B.Owner == Owner; });
}

TTextLookup TLanguage::Lookup() const {
  // The lookup holds this language by pointer and must not outlive it; it reads the current code
  // on each call, so it follows a switch.
  return [this](std::string_view Key) { return Text(Key); };
}

int ChooseStartLanguage(std::optional<bool> JapaneseSetting, std::optional<std::string> SLanguage) {
  // A present JapaneseSetting decides alone, even when SLanguage says otherwise.
  if (JapaneseSetting) return *JapaneseSetting ? TLanguage::kKorean : TLanguage::kEnglish;
  if (SLanguage) return *SLanguage == "JPN" ? TLanguage::kKorean : TLanguage::kEnglish;
  return TLanguage::kKorean;
}

std::optional<std::string> LanguageCodeOf(const QLocale& Locale) {
  switch (Locale.language()) {
    case QLocale::C:
      return std::nullopt;
    case QLocale::Korean:
      return "JPN";
    default:
      return "ENU";
  }
}

std::optional<std::string> SystemLanguageCode() { return LanguageCodeOf(QLocale::system()); }

QString MenuCaptionText(const std::string& Caption) {
  QString Text = QString::fromStdString(Caption);
  static const QRegularExpression Accelerator(R"(\(&.\))");
  // The bracketed form goes first, since removing the bare ampersand would leave its letter
  // behind: "Open(&O)..." becomes "Open..." and then "Open".
  Text.remove(Accelerator);
  Text.remove('&');
  while (Text.endsWith('.') || Text.endsWith(' ')) Text.chop(1);
  return Text.trimmed();
}

}  // namespace quillora
