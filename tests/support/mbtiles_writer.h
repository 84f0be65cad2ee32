/*
 * Creates an SQLite file through a uniquely named Qt connection and writes the metadata and tile
 * tables in one transaction, flipping each tile row from the top-down TileKey row to the bottom-up
 * stored row. With tiles_as_view, tiles is a view joining a map table to an images table on a
 * per-tile id, so readers query tiles the same way in either layout. Each statement runs only
 * while every earlier one succeeded, and the connection is removed before returning.
 */
#pragma once

// Writes small MBTiles files for tests, tools and benchmarks: the two
// standard tables with the given metadata and tiles, rows counted from the
// bottom of the world as the format stores them.

#include "maps/tile_math.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

namespace tolvane::testing {

struct MbTilesContent {
    QList<QPair<QString, QString>> metadata{{QStringLiteral("name"), QStringLiteral("Test site")},
                                            {QStringLiteral("format"), QStringLiteral("png")}};
    QList<QPair<TileKey, QByteArray>> tiles;
    // Store `tiles` as a view over two tables, as some tools do.
    bool tiles_as_view = false;
};

// Returns false when the file could not be written.
inline bool write_mbtiles(const QString &path, const MbTilesContent &content)
{
    // The shared atomic counter gives every call its own connection name, so calls from several
    // threads never reuse one.
    static QAtomicInt counter;
    const QString name = QStringLiteral("test-mbtiles-writer-%1").arg(counter.fetchAndAddRelaxed(1));
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open();
        if (ok) {
            QSqlQuery q(db);
            // One transaction for every statement, ended by the single commit below.
            db.transaction();
            ok = q.exec(QStringLiteral("CREATE TABLE metadata (name TEXT, value TEXT)"));
            if (content.tiles_as_view) {
                ok = ok && q.exec(QStringLiteral("CREATE TABLE map (zoom_level INTEGER, tile_column INTEGER, "
                                                 "tile_row INTEGER, tile_id TEXT)"));
                ok = ok && q.exec(QStringLiteral("CREATE TABLE images (tile_id TEXT, tile_data BLOB)"));
                ok =
                    ok && q.exec(QStringLiteral(
                              "CREATE VIEW tiles AS SELECT map.zoom_level AS zoom_level, map.tile_column AS "
                              "tile_column, map.tile_row AS tile_row, images.tile_data AS tile_data FROM map "
                              "JOIN images ON images.tile_id = map.tile_id"));
            } else {
                ok = ok &&
                     q.exec(QStringLiteral("CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, "
                                           "tile_row INTEGER, tile_data BLOB)"));
                // With the unique index, a key repeated in content.tiles makes that insert fail,
                // and the whole call returns false.
                ok =
                    ok && q.exec(QStringLiteral(
                              "CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row)"));
            }
            for (const auto &[key, value] : content.metadata) {
                // Chained with ok && so that after the first failure no further statement is
                // prepared or run.
                ok = ok && q.prepare(QStringLiteral("INSERT INTO metadata VALUES (?, ?)"));
                q.addBindValue(key);
                q.addBindValue(value);
                ok = ok && q.exec();
            }
            for (const auto &[key, data] : content.tiles) {
                // Worked example: when tiles_per_side gives 4 for the zoom, row 0 is stored as 3
                // and row 3 as 0.
                const qint64 stored_row = tiles_per_side(key.zoom) - 1 - key.row;
                if (content.tiles_as_view) {
                    // The key's text links the map row to its image row in the view's join.
                    const QString id = key.text();
                    ok = ok && q.prepare(QStringLiteral("INSERT INTO map VALUES (?, ?, ?, ?)"));
                    q.addBindValue(key.zoom);
                    q.addBindValue(key.column);
                    q.addBindValue(stored_row);
                    q.addBindValue(id);
                    ok = ok && q.exec();
                    ok = ok && q.prepare(QStringLiteral("INSERT INTO images VALUES (?, ?)"));
                    q.addBindValue(id);
                    q.addBindValue(data);
                    ok = ok && q.exec();
                } else {
                    ok = ok && q.prepare(QStringLiteral("INSERT INTO tiles VALUES (?, ?, ?, ?)"));
                    q.addBindValue(key.zoom);
                    q.addBindValue(key.column);
                    q.addBindValue(stored_row);
                    q.addBindValue(data);
                    ok = ok && q.exec();
                }
            }
            // commit is called before ok is tested, so it runs even after a failed statement; the
            // result is false if either failed.
            ok = db.commit() && ok;
            db.close();
        }
    }
    // Runs after the scope, once no QSqlDatabase or QSqlQuery object refers to the connection.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace tolvane::testing
