#pragma once

#include "settings/RegistryStore.h"
#include "settings/SettingsModel.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <string>

namespace trelvane::test {

// A settings store of its own for one test: XDG_CONFIG_HOME points into a temporary folder before
// the store is made, so nothing of the user's settings is read or written.
class ScratchSettingsStore {
public:
    ScratchSettingsStore() {
        qputenv("XDG_CONFIG_HOME", folder_.path().toLocal8Bit());
        store_ = std::make_unique<RegistryStore>();
    }

    RegistryStore& store() { return *store_; }

    // The per-user file as written so far (empty when nothing was written).
    QString fileText() const {
        QFile file(QString::fromStdString(store_->userFile().string()));
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        return QString::fromUtf8(file.readAll());
    }

    std::optional<std::uint32_t> integer(const std::string& name) const {
        return store_->queryInteger(RegistryStore::Root::currentUser, settingsKeyPath, name);
    }
    std::optional<std::string> string(const std::string& name) const {
        return store_->queryString(RegistryStore::Root::currentUser, settingsKeyPath, name, 1024);
    }

private:
    QTemporaryDir folder_;
    std::unique_ptr<RegistryStore> store_;
};

} // namespace trelvane::test
