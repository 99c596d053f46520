#pragma once

// The C library's locale switched for a while, as the application object
// switches it to the user's at start (setlocale(LC_ALL, "")). ok() is false
// when the machine lacks the locale: the test must then fail, not go on in
// the C locale unseen.

#include <QByteArray>
#include <QChar>
#include <QLocale>
#include <QString>

#include <clocale>

namespace lumora::test {

class ScopedCLocale
{
public:
    explicit ScopedCLocale(const QByteArray &name)
        : m_saved(std::setlocale(LC_ALL, nullptr))
        , m_ok(std::setlocale(LC_ALL, name.constData()) != nullptr)
        , m_name(name)
    {
    }
    ~ScopedCLocale() { std::setlocale(LC_ALL, m_saved.constData()); }
    ScopedCLocale(const ScopedCLocale &) = delete;
    ScopedCLocale &operator=(const ScopedCLocale &) = delete;

    bool ok() const { return m_ok; }
    QByteArray failure() const { return missing(m_name); }
    static QByteArray missing(const QByteArray &name)
    {
        return "the locale " + name + " is missing from this machine (scripts/deps.sh makes it)";
    }
    // The decimal separator a user of this locale types.
    QChar decimalSeparator() const
    {
        const QString point = QLocale(QString::fromLatin1(m_name)).decimalPoint();
        return point.isEmpty() ? QChar(u'.') : point.front();
    }

private:
    QByteArray m_saved;
    bool m_ok;
    QByteArray m_name;
};

} // namespace lumora::test
