#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace lumora::test {

// Variables laid over this process's environment while a helper that
// copies it starts a program (a desktop session's, say); an empty value
// removes the variable. The old values come back with the object.
class EnvironmentOverlay
{
public:
    explicit EnvironmentOverlay(const QHash<QString, QString> &variables)
    {
        for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
            const QByteArray name = it.key().toLocal8Bit();
            m_saved.append({ name, qgetenv(name.constData()), qEnvironmentVariableIsSet(name) });
            if (it.value().isEmpty())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), it.value().toLocal8Bit());
        }
    }
    ~EnvironmentOverlay()
    {
        for (const Saved &saved : m_saved) {
            if (saved.set)
                qputenv(saved.name.constData(), saved.value);
            else
                qunsetenv(saved.name.constData());
        }
    }

private:
    struct Saved
    {
        QByteArray name;
        QByteArray value;
        bool set = false;
    };
    QList<Saved> m_saved;
};

} // namespace lumora::test
