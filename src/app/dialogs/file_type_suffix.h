#pragma once

#include <QString>

class QFileDialog;

namespace quillora {

// The extension a file-type filter names first: "png" for "PNG (*.png)";
// empty where it names none.
QString FilterSuffix(const QString& Filter);

// A name typed without an extension takes the one of the file type chosen
// in the dialog, not the first type's.
void FollowChosenFileType(QFileDialog& Dialog);

}  // namespace quillora
