#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The ways the site can misbehave on purpose, so the program's handling of
// a bad server can be seen and tested. A fault or a delay applies to the
// requests whose target starts with its prefix (all of them for an empty
// prefix); the longest matching prefix wins.
namespace lumora::demo {

enum class Fault {
    None,
    StallBody, // head and half the body, then silence
    CloseEarly, // part of the head, then the connection closes
    NotFound, // the 404 page instead of the answer
    NotJpeg, // an HTML page with status 200 instead of the answer
    TruncatedJpeg, // the whole head, half the body, then a normal close
    NotInteger, // integer answers become "nincs adat"
    Trickle, // the answer in ten pieces, `milliseconds` apart
    HugeHeader, // a megabyte of header lines before the body
    Reset, // the connection is reset without an answer
    Refuse, // the site stops listening (for `milliseconds`, 0 = until switched off)
    Version, // the version file answers `argument`
};

struct FaultSpec
{
    Fault fault = Fault::None;
    QByteArray argument;
    int milliseconds = 0;
};

// "stall-body", "trickle=300", "refuse=500", "version=131", "none", ...
std::optional<FaultSpec> parseFault(QByteArrayView text, QString *error);
QByteArray faultName(Fault fault);

class FaultRules
{
public:
    // Fault::None removes the rule of that prefix, or every rule when the
    // prefix is empty.
    void setFault(const QByteArray &prefix, const FaultSpec &spec);
    // 0 removes the delay of that prefix, or every delay when it is empty.
    void setDelay(const QByteArray &prefix, int milliseconds);
    void clear();

    FaultSpec faultFor(const QByteArray &target) const;
    int delayFor(const QByteArray &target) const;
    QByteArray describe() const;

private:
    struct FaultRule
    {
        QByteArray prefix;
        FaultSpec spec;
    };
    struct DelayRule
    {
        QByteArray prefix;
        int milliseconds;
    };
    QList<FaultRule> m_faults;
    QList<DelayRule> m_delays;
};

} // namespace lumora::demo
