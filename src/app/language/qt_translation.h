#pragma once

#include <QTranslator>
#include <memory>

namespace quillora {

// Qt's own texts (the file dialogs, the standard buttons) in the chosen
// language, from the translations Qt ships; English needs none.
class TQtTranslation {
 public:
  TQtTranslation() = default;
  ~TQtTranslation();
  TQtTranslation(const TQtTranslation&) = delete;
  TQtTranslation& operator=(const TQtTranslation&) = delete;

  // The language code of TLanguage; false when Qt's Korean texts are not installed.
  bool Apply(int Code);

 private:
  std::unique_ptr<QTranslator> Translator_;
};

}  // namespace quillora
