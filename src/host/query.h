// SPDX-License-Identifier: MIT
#pragma once

#include "platform/dataset.h"

#include <QMap>
#include <QStringList>

namespace erp::host {

// The name of the host's shared read-only database connection.
inline constexpr char kSharedConnection[] = "dtmDBGeral";

// Opens the shared connection from a URL: "sqlite:PATH" (opened read-only) or
// "postgresql://user:password@host:port/database" (every transaction read-only).
// Throws erp::Error with a Portuguese message when it cannot be opened.
void openSharedConnection(const QString& url);
void closeSharedConnection();

// A read-only SQL query over the shared connection whose result is a dataset.
class TADOIBQuery : public DataSet {
    Q_OBJECT
public:
    explicit TADOIBQuery(const QString& name, QObject* parent = nullptr);

    void setSql(const QStringList& lines) { sql_ = lines; }
    const QStringList& sql() const { return sql_; }
    // Parameter by name (without the colon); values are bound, never spliced.
    void setParam(const QString& name, const QVariant& value) { params_[name] = value; }
    QVariant param(const QString& name) const { return params_.value(name); }

    // Runs the query; the current row is the first row returned.
    void open();

private:
    QStringList sql_;
    QMap<QString, QVariant> params_;
};

} // namespace erp::host
