#include "faults.h"

#include <array>
#include <utility>

namespace lumora::demo {

namespace {

constexpr int kMaxMilliseconds = 10 * 60 * 1000;

const std::array<std::pair<const char *, Fault>, 12> kNames { {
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

std::optional<FaultSpec> parseFault(QByteArrayView text, QString *error)
{
    const qsizetype eq = text.indexOf('=');
    const QByteArrayView name = eq < 0 ? text : text.first(eq);
    const QByteArrayView argument = eq < 0 ? QByteArrayView() : text.sliced(eq + 1);
    for (const auto &[n, fault] : kNames) {
        if (name != n)
            continue;
        FaultSpec spec;
        spec.fault = fault;
        if (fault == Fault::Version) {
            spec.argument = argument.toByteArray();
            return spec;
        }
        if (fault == Fault::Trickle || fault == Fault::Refuse) {
            spec.milliseconds = fault == Fault::Trickle ? 100 : 0;
            if (eq >= 0) {
                bool ok = false;
                spec.milliseconds = argument.toByteArray().toInt(&ok);
                if (!ok || spec.milliseconds < 0 || spec.milliseconds > kMaxMilliseconds) {
                    *error = QStringLiteral("%1 takes milliseconds from 0 to %2")
                                 .arg(QString::fromLatin1(name))
                                 .arg(kMaxMilliseconds);
                    return std::nullopt;
                }
            }
            return spec;
        }
        if (eq >= 0) {
            *error = QStringLiteral("%1 takes no value").arg(QString::fromLatin1(name));
            return std::nullopt;
        }
        return spec;
    }
    *error = QStringLiteral("unknown fault mode '%1'").arg(QString::fromLatin1(text.toByteArray()));
    return std::nullopt;
}

void FaultRules::setFault(const QByteArray &prefix, const FaultSpec &spec)
{
    if (spec.fault == Fault::None && prefix.isEmpty()) {
        m_faults.clear();
        return;
    }
    m_faults.removeIf([&](const FaultRule &r) { return r.prefix == prefix; });
    if (spec.fault != Fault::None)
        m_faults.append({ prefix, spec });
}

void FaultRules::setDelay(const QByteArray &prefix, int milliseconds)
{
    if (milliseconds <= 0 && prefix.isEmpty()) {
        m_delays.clear();
        return;
    }
    m_delays.removeIf([&](const DelayRule &r) { return r.prefix == prefix; });
    if (milliseconds > 0)
        m_delays.append({ prefix, std::min(milliseconds, kMaxMilliseconds) });
}

void FaultRules::clear()
{
    m_faults.clear();
    m_delays.clear();
}

FaultSpec FaultRules::faultFor(const QByteArray &target) const
{
    const FaultRule *best = nullptr;
    for (const FaultRule &r : m_faults) {
        if (target.startsWith(r.prefix) && (!best || r.prefix.size() > best->prefix.size()))
            best = &r;
    }
    return best ? best->spec : FaultSpec();
}

int FaultRules::delayFor(const QByteArray &target) const
{
    const DelayRule *best = nullptr;
    for (const DelayRule &r : m_delays) {
        if (target.startsWith(r.prefix) && (!best || r.prefix.size() > best->prefix.size()))
            best = &r;
    }
    return best ? best->milliseconds : 0;
}

QByteArray FaultRules::describe() const
{
    QByteArray text;
    for (const FaultRule &r : m_faults) {
        text += "fault " + faultName(r.spec.fault);
        if (r.spec.fault == Fault::Trickle)
            text += '=' + QByteArray::number(r.spec.milliseconds);
        text += " on " + (r.prefix.isEmpty() ? QByteArray("every path") : r.prefix) + '\n';
    }
    for (const DelayRule &r : m_delays) {
        text += "delay " + QByteArray::number(r.milliseconds) + " ms on "
            + (r.prefix.isEmpty() ? QByteArray("every path") : r.prefix) + '\n';
    }
    return text;
}

} // namespace lumora::demo
