#pragma once

#include <QByteArray>
#include <QString>

namespace tolvane {

// Writes bytes to path so that the file appears complete or not at all: the
// bytes go to a temporary file beside it, which then replaces the target in
// one step (also when the target exists). Empty on success, otherwise the
// file system's error; the target is then unchanged.
QString write_file_atomically(const QString &path, const QByteArray &bytes);

} // namespace tolvane
