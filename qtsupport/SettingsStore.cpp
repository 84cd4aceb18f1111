#include "SettingsStore.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cerrno>
#include <system_error>

#include "AtomicFile.h"
#include "SafeFile.h"
#include "ScratchFolder.h"
#include "SystemError.h"
#include "UserError.h"

namespace brisko {
namespace {

constexpr auto kOrganisation = "Halvern";
constexpr auto kApplication = "Brisko Manager";

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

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
      throw UserError(
          CannotOpen(path, dir.absoluteFilePath().toStdString() + " is a file, not a folder; move it away"));
    }
  }
}

// A link or another user's file in the store's place, or a folder of the
// store that is not ours, is refused by name before the first change is
// made, and again before the file is replaced: someone put it there, and
// a save must neither write through it nor silently replace it.
void CheckStoreIsOurs(const QString& path) {
  const auto [folderPath, name] = OwnFolder::Split(path.toStdString());
  try {
    if (const auto folder = OwnFolder::OpenExisting(folderPath)) folder->CheckReplaceable(name);
  } catch (const std::runtime_error& error) {
    throw UserError(error.what());
  }
}

std::string NotASettingsFile(const QString& path) {
  return CannotOpen(path, "it is not a valid settings file; correct it or move it away");
}

// The store's bytes as they are now, read through one descriptor: a
// writer's rename between an open by name and a look at the name can then
// never pair the old text with the new file's stamp. Links are followed
// (a read writes nothing); "" when there is no store yet.
std::string ReadStoreText(const QString& path) {
  const std::string file = path.toStdString();
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT) return {};
    throw UserError(CannotOpen(path, ErrnoText() + "; check its permissions"));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw UserError(CannotOpen(path, "it is not a regular file; move it away"));
  }
  try {
    return ReadWhole(fd, file);
  } catch (const std::system_error& error) {
    throw UserError(CannotOpen(path, error.code().message()));
  }
}

// A private copy of the store for QSettings to parse and to write, under a
// name used once. Trap: QSettings keeps what it read of a file for the rest
// of the process, by name, and reads it again only once the file's size or
// time stamp (in milliseconds) differs from what it noted; it notes them
// after its read, by name. A writer that renamed a new store into place
// between the two, or two stores of one size saved within a millisecond,
// then served old bridges to a writer that had just taken the writers'
// lock, and its save put them back over another's change. The copy's
// folder is swept by the next run when this process is killed
// (ScratchFolder.h).
class WorkingCopy {
 public:
  WorkingCopy(const QString& storePath, std::string_view text) : folder_(MakeFolder(storePath)) {
    try {
      const UniqueFd fd = OwnFolder::Open(folder_.path()).CreateFile(kName);
      WriteWhole(fd, text, file());
    } catch (const std::runtime_error& error) {
      throw UserError(CannotOpen(storePath, error.what()));
    }
  }

  QString path() const { return QString::fromStdString(file()); }

  // The copy's text, once QSettings has written it.
  std::string Text() const { return ReadWhole(OpenOwnFile(file(), O_RDONLY), file()); }

 private:
  static constexpr const char* kName = "store.conf";

  static ScratchFolder MakeFolder(const QString& storePath) {
    try {
      return ScratchFolder("brisko-store");
    } catch (const std::system_error& error) {
      throw UserError(CannotOpen(storePath, std::string("cannot make a working copy: ") + error.what()));
    }
  }

  std::string file() const { return folder_.path() + "/" + kName; }

  ScratchFolder folder_;
};

// The store's folder and file must be ours (CheckStoreIsOurs); the new text
// replaces the file whole, created 0600 as every file of ours.
void ReplaceStore(const QString& path, std::string_view text) {
  const auto [folderPath, name] = OwnFolder::Split(path.toStdString());
  const OwnFolder folder = OwnFolder::Open(folderPath);
  folder.CheckReplaceable(name);
  ReplaceAtomically(folder, name, text);
}

// The store as QSettings reads it: the registry on Windows, a fresh private
// copy of the file elsewhere.
struct OpenedSettings {
  std::unique_ptr<WorkingCopy> copy;
  std::unique_ptr<QSettings> settings;
};

OpenedSettings OpenSettings(const QString& path) {
  CheckStorePlace(path);
  auto copy = std::make_unique<WorkingCopy>(path, ReadStoreText(path));
  auto settings = std::make_unique<QSettings>(copy->path(), QSettings::IniFormat);
  return {std::move(copy), std::move(settings)};
}

// The constructor has read the file; a store that could not be read must
// not be taken for an empty one.
// Trap: QSettings parses a section only when a key of it is first read, so
// garbage outside the sections that a caller reads (before the first
// section header, say) passed unseen, and the next save wrote over it with
// what little could be parsed. Listing every key parses every section now.
void CheckReadable(const QSettings& settings, const QString& path) {
  settings.allKeys();
  if (settings.status() == QSettings::FormatError) throw UserError(NotASettingsFile(path));
  if (settings.status() == QSettings::AccessError) {
    throw UserError(CannotOpen(path, "access denied; check its permissions"));
  }
}

class SettingsStore final : public StoreBackend {
 public:
  SettingsStore(QString path, OpenedSettings opened) : path_(std::move(path)), opened_(std::move(opened)) {}
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;
  ~SettingsStore() override { opened_.settings.reset(); }  // before its copy goes

  std::optional<std::string> ReadText(std::string_view section, std::string_view name) override {
    const QString key = KeyOf(section, name);
    const bool present = settings().contains(key);
    // QSettings parses a section at its first read: a line in it that is no
    // value shows only now.
    if (settings().status() == QSettings::FormatError) throw UserError(NotASettingsFile(path_));
    if (!present) return std::nullopt;
    const QVariant value = settings().value(key);
    if (value.typeId() == QMetaType::QString) return value.toString().toStdString();
    if (HoldsNoData(value)) return std::string();
    throw UserError("Invalid data type for '" + std::string(name) + "'");
  }

  void WriteText(std::string_view section, std::string_view name, std::string_view text) override {
    NoteChange(name);
    settings().setValue(KeyOf(section, name), ToQString(text));
  }

  void EraseSection(std::string_view section) override {
    const QString group = GroupOf(section);
    settings().beginGroup(group);
    const QStringList names = settings().allKeys();
    settings().endGroup();
    // Removing a section that does not exist changes nothing and writes nothing.
    if (names.isEmpty()) return;
    NoteChange(names.front().section(u'/', -1).toStdString());
    settings().remove(group);
  }

  // QSettings only reports a failed write through status() after sync().
  // The store's file is replaced only once the whole new text is on disk:
  // a failed commit leaves it as it was.
  void Commit() override {
    if (firstChanged_.empty()) return;
    settings().sync();
    if (settings().status() != QSettings::NoError) Fail("QSettings could not write its working copy");
    try {
      ReplaceStore(path_, opened_.copy->Text());
    } catch (const std::runtime_error& error) {
      Fail(error.what());
    }
    firstChanged_.clear();
  }

 private:
  QSettings& settings() const { return *opened_.settings; }

  // A failed commit names the first value that it failed to store, and why.
  [[noreturn]] void Fail(std::string_view why) const {
    throw UserError("Failed to set data for '" + firstChanged_ + "': " + std::string(why));
  }

  void NoteChange(std::string_view name) {
    if (!firstChanged_.empty()) return;
    CheckStoreIsOurs(path_);
    firstChanged_ = name;
  }

  QString path_;
  OpenedSettings opened_;
  std::string firstChanged_;
};

}  // namespace

std::string SettingsStorePath() {
  // GenericConfigLocation is $XDG_CONFIG_HOME, else ~/.config, read at each call.
  const QString configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return (configHome + u'/' + kOrganisation + u'/' + kApplication + ".conf").toStdString();
}

std::unique_ptr<StoreBackend> OpenSettingsStore() {
  const QString path = QString::fromStdString(SettingsStorePath());
  OpenedSettings opened = OpenSettings(path);
  CheckReadable(*opened.settings, path);
  return std::make_unique<SettingsStore>(path, std::move(opened));
}

}  // namespace brisko
