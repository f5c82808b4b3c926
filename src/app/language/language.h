#pragma once

// The interface language: the current texts of the language table, the
// controls that show them, and the choice at start-up.

#include <QObject>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/language/language_table.h"
#include "events/drawing_engine.h"

class QLocale;

namespace quillora {

// The settings value that remembers the choice: true Korean, false English.
inline constexpr std::string_view kLanguageSettingName = "Japanese";

class TLanguage : public QObject {
 public:
  static constexpr int kKorean = 0;
  static constexpr int kEnglish = 1;

  // Starts in Korean, the language marked before the start-up choice.
  TLanguage();
  ~TLanguage() override;

  int Code() const { return Code_; }

  // Switches every message text and runs every bound setter with its row's
  // text, in table order. Any code but kKorean or kEnglish changes nothing
  // and answers false.
  bool ApplyLanguage(int Code);

  // The current text of a message key or a control key (either name of a
  // two-control row); empty for a key the table lacks.
  std::string Text(std::string_view Key) const;
  // The shortcut help in the current language, kHelpLineCount lines.
  std::vector<std::string> HelpText() const;

  // Setter runs at once with the key's current text and again on every
  // ApplyLanguage, until Owner is destroyed. A key the table lacks binds
  // nothing and answers false.
  bool Bind(QObject* Owner, std::string_view Key, std::function<void(const QString&)> Setter);

  // Text as the engine's lookup; the language must outlive the engines.
  TTextLookup Lookup() const;

 private:
  struct TBinding {
    std::size_t Row;  // position in table order
    QObject* Owner;
    std::function<void(const QString&)> Setter;
  };
  void Unbind(QObject* Owner);

  int Code_ = kKorean;
  std::vector<TBinding> Bindings_;  // sorted by Row, in binding order within a row
};

// A menu item's caption as a title or a button: without its "(&X)"
// accelerator, its trailing dots and padding blanks ("SaveAs(&A)..." is "SaveAs").
QString MenuCaptionText(const std::string& Caption);

// The language at start-up from the stored choice and the system's language
// code: the stored choice wins (true Korean); else "JPN" Korean, any other
// code English, no code at all Korean.
int ChooseStartLanguage(std::optional<bool> JapaneseSetting, std::optional<std::string> SLanguage);

// The system's language code: "JPN" for a Korean locale, "ENU" for any other,
// absent for the C locale (no language set).
std::optional<std::string> LanguageCodeOf(const QLocale& Locale);
std::optional<std::string> SystemLanguageCode();

}  // namespace quillora
