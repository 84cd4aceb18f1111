#include "SettingsStore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <map>

#include "SafeFile.h"
#include "UserError.h"

namespace brisko {
namespace {

constexpr auto kOrganisation = "Halvern";
constexpr auto kApplication = "Brisko Manager";

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "Bridges\4" is the nested group "Bridges/4"; "" is the top level, which an
// INI file shows as [General].
QString GroupOf(std::string_view section) { return ToQString(section).replace(u'\\', u'/'); }

QString KeyOf(std::string_view section, std::string_view name) {
  const QString group = GroupOf(section);
  return group.isEmpty() ? ToQString(name) : group + u'/' + ToQString(name);
}

// QSettings hands back what the file held: an unquoted comma makes a list,
// "@ByteArray(...)" a byte array, "@Invalid()" no value at all. Only a value
// without data may stand in for text (as the empty text).
bool HoldsNoData(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::UnknownType:
      return true;
    case QMetaType::QByteArray:
      return value.toByteArray().isEmpty();
    case QMetaType::QStringList:
      return value.toStringList().isEmpty();
    case QMetaType::QVariantList:
      return value.toList().isEmpty();
    default:
      return false;
  }
}

std::string CannotOpen(const QString& path, std::string_view reason) {
  return "cannot open the bridge store \"" + path.toStdString() + "\": " + std::string(reason);
}

#ifndef Q_OS_WIN
// QSettings reads a folder in the file's place, or a file in place of one of
// its folders, as an empty store and then fails every save quietly. Say so
// before anything is read, so the manager never starts on an empty list.
void CheckStorePlace(const QString& path) {
  const QFileInfo file(path);
  if (file.exists() && !file.isFile()) {
    throw UserError(CannotOpen(path, file.isDir() ? "a folder stands in its place; move the folder away"
                                                  : "it is not a regular file; move it away"));
  }
  // "/" always exists, so the walk ends at the first folder that does.
  for (QFileInfo dir(file.absolutePath()); !dir.exists() || !dir.isDir(); dir = QFileInfo(dir.absolutePath())) {
    if (dir.exists()) {
      throw UserError(CannotOpen(path, dir.absoluteFilePath().toStdString() + " is a file, not a folder; move it away"));
    }
  }
}
#endif

#ifndef Q_OS_WIN
// QSettings writes through a temporary file renamed over the store, and a
// link in the file's place is followed: its target would be replaced. So
// the store's folder and file must be ours before the first change is
// made; once a change is pending, QSettings writes it when it goes,
// whatever we say.
void CheckStoreIsOurs(const QString& path) {
  const auto [folderPath, name] = OwnFolder::Split(path.toStdString());
  try {
    if (const auto folder = OwnFolder::OpenExisting(folderPath)) folder->CheckReplaceable(name);
  } catch (const std::runtime_error& error) {
    throw UserError(error.what());
  }
}
#endif

std::unique_ptr<QSettings> OpenSettings() {
#ifdef Q_OS_WIN
  return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication);
#else
  const QString path = QString::fromStdString(SettingsStorePath());
  CheckStorePlace(path);
  return std::make_unique<QSettings>(path, QSettings::IniFormat);
#endif
}

std::string NotASettingsFile(const QString& path) {
  return CannotOpen(path, "it is not a valid settings file; correct it or move it away");
}

// Trap: QSettings keeps what it read of a file for the rest of the process
// and reads it again only once its size or time stamp changed; a format
// error is reported only by the QSettings object whose read found it. A
// second open of the same unchanged file would then pass as valid, and its
// save would write over the user's file with what little could be parsed.
// So every file found unparsable is remembered with its stamp. Main thread
// only, like every store access.
struct FileStamp {
  qint64 size = -1;
  QDateTime modified;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const QString& path) {
  const QFileInfo info(path);
  return {info.size(), info.lastModified()};
}

std::map<QString, FileStamp>& UnparsableFiles() {
  static std::map<QString, FileStamp> files;
  return files;
}

[[noreturn]] void RejectUnparsable(const QString& path) {
  UnparsableFiles()[path] = StampOf(path);
  throw UserError(NotASettingsFile(path));
}

bool KnownUnparsable(const QString& path) {
  const auto found = UnparsableFiles().find(path);
  return found != UnparsableFiles().end() && found->second == StampOf(path);
}

// The constructor has read the file; a store that could not be read must
// not be taken for an empty one.
// Trap: QSettings parses a section only when a key of it is first read, so
// garbage outside the sections that a caller reads (before the first
// section header, say) passed unseen, and the next save wrote over it with
// what little could be parsed. Listing every key parses every section now.
void CheckReadable(const QSettings& settings) {
  const QString path = settings.fileName();
  settings.allKeys();
  if (settings.status() == QSettings::FormatError || KnownUnparsable(path)) RejectUnparsable(path);
  if (settings.status() == QSettings::AccessError) {
    QFile file(path);
    const QString reason = file.open(QIODevice::ReadOnly) ? QStringLiteral("access denied") : file.errorString();
    throw UserError(CannotOpen(path, reason.toStdString() + "; check its permissions"));
  }
}

class SettingsStore final : public StoreBackend {
 public:
  explicit SettingsStore(std::unique_ptr<QSettings> settings) : settings_(std::move(settings)) {}

  std::optional<std::string> ReadText(std::string_view section, std::string_view name) override {
    const QString key = KeyOf(section, name);
    const bool present = settings_->contains(key);
    // QSettings parses a section at its first read: a line in it that is no
    // value shows only now.
    if (settings_->status() == QSettings::FormatError) RejectUnparsable(settings_->fileName());
    if (!present) return std::nullopt;
    const QVariant value = settings_->value(key);
    if (value.typeId() == QMetaType::QString) return value.toString().toStdString();
    if (HoldsNoData(value)) return std::string();
    throw UserError("Invalid data type for '" + std::string(name) + "'");
  }

  void WriteText(std::string_view section, std::string_view name, std::string_view text) override {
    NoteChange(name);
    settings_->setValue(KeyOf(section, name), ToQString(text));
  }

  void EraseSection(std::string_view section) override {
    const QString group = GroupOf(section);
    settings_->beginGroup(group);
    const QStringList names = settings_->allKeys();
    settings_->endGroup();
    // Removing a section that does not exist changes nothing and writes nothing.
    if (names.isEmpty()) return;
    NoteChange(names.front().section(u'/', -1).toStdString());
    settings_->remove(group);
  }

  // QSettings only reports a failed write through status() after sync().
  // Trap: after a failure QSettings keeps the unwritten changes in its
  // per-process cache of the file and may write them with a later save.
  void Commit() override {
    if (firstChanged_.empty()) return;
    settings_->sync();
    if (settings_->status() != QSettings::NoError) {
      throw UserError("Failed to set data for '" + firstChanged_ + "'");
    }
    firstChanged_.clear();
  }

 private:
  // A failed commit names the first value that it failed to store.
  void NoteChange(std::string_view name) {
    if (!firstChanged_.empty()) return;
#ifndef Q_OS_WIN
    CheckStoreIsOurs(settings_->fileName());
#endif
    firstChanged_ = name;
  }

  std::unique_ptr<QSettings> settings_;
  std::string firstChanged_;
};

}  // namespace

std::string SettingsStorePath() {
#ifdef Q_OS_WIN
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation, kApplication).fileName().toStdString();
#else
  // GenericConfigLocation is $XDG_CONFIG_HOME, else ~/.config, read at each call.
  const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return (configHome + u'/' + kOrganisation + u'/' + kApplication + ".conf").toStdString();
#endif
}

std::unique_ptr<StoreBackend> OpenSettingsStore() {
  auto settings = OpenSettings();
  CheckReadable(*settings);
  return std::make_unique<SettingsStore>(std::move(settings));
}

}  // namespace brisko
