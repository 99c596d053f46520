/*
 * Turns the text form of a fault into a rule, and keeps two tables, one of faults and one of
 * delays, that tie path prefixes to what a request should suffer. Value ranges are checked in
 * parseFault; setFault stores a rule as it is given. Both setters check for room first, then drop
 * the prefix's old entry and append the new one, so a table never holds a prefix twice, and the
 * lookups rely on that. Nothing here locks, so one FaultRules must not be changed and queried from
 * different threads at once.
 */
#include "faults.h"

#include <algorithm>
#include <array>
#include <utility>

namespace lumora::demo {

namespace {

// Ten minutes, 600000 ms. parseFault refuses a longer time, while setDelay cuts it down to this.
constexpr int kMaxMilliseconds = 10 * 60 * 1000;
constexpr int kMaxMebibytes = 1024;

// Read in both directions, by faultName and by parseFault. A new fault needs a row here and the
// count raised with it: too many rows do not compile, too few leave a null name paired with
// Fault::None.
const std::array<std::pair<const char *, Fault>, 17> kNames { {
    { "none", Fault::None },
    { "stall-body", Fault::StallBody },
    { "close-early", Fault::CloseEarly },
    { "not-found", Fault::NotFound },
    { "not-jpeg", Fault::NotJpeg },
    { "truncated-jpeg", Fault::TruncatedJpeg },
    { "not-integer", Fault::NotInteger },
    { "trickle", Fault::Trickle },
    { "huge-header", Fault::HugeHeader },
    { "reset", Fault::Reset },
    { "refuse", Fault::Refuse },
    { "version", Fault::Version },
    { "drip", Fault::Drip },
    { "huge-jpeg", Fault::HugeJpeg },
    { "foreign-links", Fault::ForeignLinks },
    { "padded", Fault::Padded },
    { "control-text", Fault::ControlText },
} };

} // namespace

QByteArray faultName(Fault fault)
{
    for (const auto &[name, f] : kNames) {
        if (f == fault)
            return name;
    }
    return "?";
}

// error is written only when the result is empty, and must not be null then.
std::optional<FaultRule> parseFault(QByteArrayView text, QString *error)
{
    // Only the first "=" splits, so the argument may hold more of them: "version=a=b" gives the
    // argument "a=b".
    const qsizetype eq = text.indexOf('=');
    const QByteArrayView name = eq < 0 ? text : text.first(eq);
    const QByteArrayView argument = eq < 0 ? QByteArrayView() : text.sliced(eq + 1);
    for (const auto &[n, fault] : kNames) {
        if (name != n)
            continue;
        FaultRule rule;
        rule.fault = fault;
        if (fault == Fault::Version || fault == Fault::ForeignLinks) {
            rule.argument = argument.toByteArray();
            return rule;
        }
        if (fault == Fault::Padded || fault == Fault::ControlText) {
            rule.mebibytes = fault == Fault::Padded ? 200 : 16;
            // eq, not the argument's length, tells whether a value was given: "padded" means 200
            // MiB, but "padded=" fails in toInt and is refused instead of getting the default.
            if (eq >= 0) {
                bool ok = false;
                rule.mebibytes = argument.toByteArray().toInt(&ok);
                if (!ok || rule.mebibytes < 1 || rule.mebibytes > kMaxMebibytes) {
                    *error = QStringLiteral("%1 takes MiB from 1 to %2")
                                 .arg(QString::fromLatin1(name))
                                 .arg(kMaxMebibytes);
                    return std::nullopt;
                }
            }
            return rule;
        }
        if (fault == Fault::Trickle || fault == Fault::Refuse || fault == Fault::Drip) {
            rule.milliseconds = fault == Fault::Trickle ? 100 : fault == Fault::Drip ? 1000 : 0;
            if (eq >= 0) {
                bool ok = false;
                rule.milliseconds = argument.toByteArray().toInt(&ok);
                if (!ok || rule.milliseconds < 0 || rule.milliseconds > kMaxMilliseconds) {
                    *error = QStringLiteral("%1 takes milliseconds from 0 to %2")
                                 .arg(QString::fromLatin1(name))
                                 .arg(kMaxMilliseconds);
                    return std::nullopt;
                }
            }
            return rule;
        }
        // The remaining faults have nothing to set, so even "reset=" with nothing behind the sign
        // is an error.
        if (eq >= 0) {
            *error = QStringLiteral("%1 takes no value").arg(QString::fromLatin1(name));
            return std::nullopt;
        }
        return rule;
    }
    *error = QStringLiteral("unknown fault mode '%1'").arg(QString::fromLatin1(text.toByteArray()));
    return std::nullopt;
}

namespace {

// Whether a rule for prefix may be added to a table that holds `rules`.
template<typename Rule>
bool roomFor(const QList<Rule> &rules, const QByteArray &prefix, const char *what, QString *error)
{
    if (prefix.size() > FaultRules::kMaxPrefix) {
        *error = QStringLiteral("a path prefix takes at most %1 bytes").arg(FaultRules::kMaxPrefix);
        return false;
    }
    // A known prefix passes even when the table is full, because the caller replaces its entry and
    // the count stays the same.
    const bool known = std::any_of(
        rules.begin(), rules.end(), [&](const Rule &r) { return r.prefix == prefix; });
    if (!known && rules.size() >= FaultRules::kMaxRules) {
        *error = QStringLiteral("at most %1 %2 rules")
                     .arg(FaultRules::kMaxRules)
                     .arg(QLatin1String(what));
        return false;
    }
    return true;
}

} // namespace

bool FaultRules::setFault(const QByteArray &prefix, const FaultRule &rule, QString *error)
{
    // With an empty prefix, "none" empties the whole table, not just the rule that covers every
    // path.
    if (rule.fault == Fault::None && prefix.isEmpty()) {
        m_faults.clear();
        return true;
    }
    // Comes before the removal below, so a refused rule leaves the prefix's old one in force.
    // Removing a rule skips the check and thus works on a full table.
    if (rule.fault != Fault::None && !roomFor(m_faults, prefix, "fault", error))
        return false;
    m_faults.removeIf([&](const PrefixFault &r) { return r.prefix == prefix; });
    if (rule.fault != Fault::None)
        m_faults.append({ prefix, rule });
    return true;
}

bool FaultRules::setDelay(const QByteArray &prefix, int milliseconds, QString *error)
{
    // A negative delay counts as 0 here and below, so it removes and is never stored.
    if (milliseconds <= 0 && prefix.isEmpty()) {
        m_delays.clear();
        return true;
    }
    if (milliseconds > 0 && !roomFor(m_delays, prefix, "delay", error))
        return false;
    m_delays.removeIf([&](const PrefixDelay &r) { return r.prefix == prefix; });
    if (milliseconds > 0)
        m_delays.append({ prefix, std::min(milliseconds, kMaxMilliseconds) });
    return true;
}

void FaultRules::clear()
{
    m_faults.clear();
    m_delays.clear();
}

FaultRule FaultRules::faultFor(const QByteArray &target) const
{
    const PrefixFault *best = nullptr;
    for (const PrefixFault &r : m_faults) {
        // With rules for "/a" and "/a/b", the target "/a/b/c" matches both and takes the second.
        // Two different prefixes of equal length cannot both match one target, so table order
        // never decides.
        if (target.startsWith(r.prefix) && (!best || r.prefix.size() > best->prefix.size()))
            best = &r;
    }
    return best ? best->rule : FaultRule();
}

int FaultRules::delayFor(const QByteArray &target) const
{
    const PrefixDelay *best = nullptr;
    for (const PrefixDelay &r : m_delays) {
        if (target.startsWith(r.prefix) && (!best || r.prefix.size() > best->prefix.size()))
            best = &r;
    }
    return best ? best->milliseconds : 0;
}

QByteArray FaultRules::describe() const
{
    QByteArray text;
    for (const PrefixFault &r : m_faults) {
        text += "fault " + faultName(r.rule.fault);
        if (r.rule.fault == Fault::Trickle || r.rule.fault == Fault::Drip)
            text += '=' + QByteArray::number(r.rule.milliseconds);
        text += " on " + (r.prefix.isEmpty() ? QByteArray("every path") : r.prefix) + '\n';
    }
    for (const PrefixDelay &r : m_delays) {
        text += "delay " + QByteArray::number(r.milliseconds) + " ms on "
            + (r.prefix.isEmpty() ? QByteArray("every path") : r.prefix) + '\n';
    }
    return text;
}

} // namespace lumora::demo
