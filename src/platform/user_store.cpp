/*
 * Maps a backslash-separated key path to an INI file under the user's generic config directory and
 * keeps a QSettings open on it. The constructor creates the file and its directories when absent,
 * so QSettings always opens an existing file. Write only marks the store dirty. Flush syncs to
 * disk and raises on error, and the destructor syncs quietly when writes are still pending.
 */
#include "platform/user_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include "platform/errors.h"

std::string UserStore::FilePathForKey(const std::string& keyPath) {
    // SkipEmptyParts drops the empty segments from leading, trailing or doubled backslashes, so
    // "\SOFTWARE\A\\B" gives SOFTWARE, A, B and then the file A/B.ini.
    QStringList parts = QString::fromStdString(keyPath).split(QChar('\\'), Qt::SkipEmptyParts);
    if (!parts.isEmpty() && parts.front().compare(QLatin1String("SOFTWARE"), Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    // A path of only backslashes, or only a SOFTWARE segment, leaves no segment to name a file.
    if (parts.isEmpty()) throw EGeneral("設定のキーが不正です: " + keyPath);
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return (base + QLatin1Char('/') + parts.join(QLatin1Char('/')) + QStringLiteral(".ini"))
        .toStdString();
}

UserStore::UserStore(const std::string& keyPath) : filePath_(FilePathForKey(keyPath)) {
    const QString path = QString::fromStdString(filePath_);
    const QFileInfo info(path);
    if (!info.exists()) {
        QFile file(path);
        // mkpath creates any missing parent directories; opening WriteOnly creates the empty file,
        // which is closed when `file` leaves scope.
        if (!QDir().mkpath(info.absolutePath()) || !file.open(QIODevice::WriteOnly))
            throw EGeneral("設定を作成できません: " + filePath_);
    }
    settings_ = std::make_unique<QSettings>(path, QSettings::IniFormat);
    if (settings_->status() != QSettings::NoError)
        throw EGeneral("設定を読み込めません: " + filePath_);
}

UserStore::~UserStore() {
    // A failed flush has been reported by Flush(); never throw from here.
    if (dirty_) settings_->sync();
}

std::optional<std::string> UserStore::Read(const std::string& section,
                                           const std::string& key) const {
    const QVariant v =
        settings_->value(QString::fromStdString(section.empty() ? key : section + "/" + key));
    if (!v.isValid()) return std::nullopt;
    // A hand-edited value with a bare comma reads as a list; it was one text when written.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(',')).toStdString();
    return v.toString().toStdString();
}

void UserStore::Write(const std::string& section, const std::string& key,
                      const std::string& value) {
    settings_->setValue(QString::fromStdString(section + "/" + key), QString::fromStdString(value));
    // Nothing reaches disk until Flush or the destructor syncs.
    dirty_ = true;
}

void UserStore::Flush() {
    settings_->sync();
    // Cleared before the status check, so after a failed flush the destructor does not sync again.
    dirty_ = false;
    if (settings_->status() != QSettings::NoError)
        throw EGeneral("設定を書き込めません: " + filePath_);
}
