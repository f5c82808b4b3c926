/*
 * Keeps a file dialog's default suffix in step with the file type picked in it, reading that
 * suffix out of the filter's text.
 */
#include "app/dialogs/file_type_suffix.h"

#include <QFileDialog>
#include <QRegularExpression>

namespace quillora {

QString FilterSuffix(const QString& Filter) {
  static const QRegularExpression Pattern(R"(\*\.(\w+))");
  const QRegularExpressionMatch Match = Pattern.match(Filter);
  return Match.hasMatch() ? Match.captured(1) : QString();
}

void FollowChosenFileType(QFileDialog& Dialog) {
  QObject::connect(&Dialog, &QFileDialog::filterSelected, &Dialog, [&Dialog](const QString& Filter) {
    const QString Suffix = FilterSuffix(Filter);
    // A filter such as "All (*)" yields no suffix, so the one set before stays in force.
    if (!Suffix.isEmpty()) Dialog.setDefaultSuffix(Suffix);
  });
}

}  // namespace quillora
