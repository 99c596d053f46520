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
    Drip, // the answer one byte at a time, `milliseconds` apart
    HugeJpeg, // a 6000 x 6000 JPEG instead of the answer
    ForeignLinks, // a page of two links: to `argument` and to an unknown scheme
    Padded, // the answer followed by `mebibytes` MiB of junk, counted in its length
    ControlText, // `mebibytes` MiB of control characters instead of the answer
};

struct FaultRule
{
    Fault fault = Fault::None;
    QByteArray argument;
    int milliseconds = 0;
    int mebibytes = 0;
};

// "stall-body", "trickle=300", "refuse=500", "version=131", "none", ...
std::optional<FaultRule> parseFault(QByteArrayView text, QString *error);
QByteArray faultName(Fault fault);

// At most kMaxRules faults and kMaxRules delays, each prefix at most
// kMaxPrefix bytes: a rule beyond that is refused, so requests cannot make
// the tables grow without end.
class FaultRules
{
public:
    static constexpr qsizetype kMaxRules = 64;
    static constexpr qsizetype kMaxPrefix = 256;

    // Fault::None removes the rule of that prefix, or every rule when the
    // prefix is empty. False (with the reason) when the table is full or
    // the prefix too long.
    bool setFault(const QByteArray &prefix, const FaultRule &rule, QString *error);
    // 0 removes the delay of that prefix, or every delay when it is empty.
    bool setDelay(const QByteArray &prefix, int milliseconds, QString *error);
    void clear();

    FaultRule faultFor(const QByteArray &target) const;
    int delayFor(const QByteArray &target) const;
    QByteArray describe() const;

private:
    struct PrefixFault
    {
        QByteArray prefix;
        FaultRule rule;
    };
    struct PrefixDelay
    {
        QByteArray prefix;
        int milliseconds;
    };
    QList<PrefixFault> m_faults;
    QList<PrefixDelay> m_delays;
};

} // namespace lumora::demo
