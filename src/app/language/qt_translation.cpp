/*
 * Keeps at most one Korean translator for Qt's own texts installed in the application, removing
 * the old one before it loads another.
 */
#include "app/language/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include "app/language/language.h"

namespace quillora {

TQtTranslation::~TQtTranslation() {
  if (Translator_) QCoreApplication::removeTranslator(Translator_.get());
}

bool TQtTranslation::Apply(int Code) {
  if (Translator_) {
    QCoreApplication::removeTranslator(Translator_.get());
    Translator_.reset();
  }
  if (Code != TLanguage::kKorean) return true;
  auto Korean = std::make_unique<QTranslator>();
  // The old translator is already gone here, so a failed load leaves none installed.
  if (!Korean->load("qtbase_ko", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) return false;
  QCoreApplication::installTranslator(Korean.get());
  Translator_ = std::move(Korean);
  return true;
}

}  // namespace quillora
