/*
 * Writes through QSaveFile, which stages the bytes in a temporary file and renames it over path
 * only on commit. A short write cancels instead of committing, and every failure returns that
 * file's errorString.
 */
#include "records/atomic_file.h"

#include <QSaveFile>

namespace tolvane {

QString write_file_atomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace tolvane
