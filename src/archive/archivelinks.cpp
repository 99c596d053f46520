/*
 * Sorts the addresses a page asks for and holds back links that no person acted on.
 * routeArchiveLink keeps no state and judges one request by itself. UserActionGate carries state
 * between calls: acted arms it and empties the waiting list, then linkKnown and take may come in
 * either order, and whichever completes the match disarms it.
 */
#include "archive/archivelinks.h"

#include "archive/archiverequests.h"

namespace lumora {

namespace {

// Links that asked to go out before the action's link was known; a page
// cannot make the list grow without end.
constexpr qsizetype kMaxWaiting = 16;

bool isWeb(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

} // namespace

void UserActionGate::acted(qint64 nowMs, const QUrl &link)
{
    m_actedAt = nowMs;
    m_armed = true;
    m_link = link;
    m_waiting.clear();
}

std::optional<QUrl> UserActionGate::linkKnown(qint64 nowMs, const QUrl &link)
{
    // The first link reported for an action stands; a later report cannot replace it.
    if (!fresh(nowMs) || !m_link.isEmpty() || link.isEmpty())
        return std::nullopt;
    m_link = link;
    if (!m_waiting.contains(link))
        return std::nullopt;
    m_armed = false;
    m_waiting.clear();
    return link;
}

bool UserActionGate::take(qint64 nowMs, const QUrl &url)
{
    // An action at 5000 still counts at 6000, not at 6001.
    if (!fresh(nowMs)) {
        m_armed = false;
        return false;
    }
    if (m_link.isEmpty()) {
        if (m_waiting.size() < kMaxWaiting && !m_waiting.contains(url))
            m_waiting.append(url);
        return false;
    }
    // The gate stays armed here, so a script asking for another address does not use up the
    // person's click.
    if (url != m_link)
        return false;
    m_armed = false;
    return true;
}

LinkRoute routeArchiveLink(const QUrl &site, const LinkRequest &request)
{
    const QUrl &url = request.url;
    if (!url.isValid() || url.host().isEmpty() || !isWeb(url)) {
        // The engine's own empty page, which every frame starts from.
        if (url.scheme() == QLatin1String("about") && url.path() == QLatin1String("blank"))
            return LinkRoute::InTab;
        return LinkRoute::Refused;
    }
    const ArchiveOrigin origin = connectionOrigin(site);
    if (isWeb(site) && origin.isValid() && connectionOrigin(url) == origin)
        return LinkRoute::InTab;
    return request.clicked && request.mainFrame ? LinkRoute::UserBrowser : LinkRoute::Refused;
}

} // namespace lumora
