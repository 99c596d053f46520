#pragma once

// The site's answers for a scripted peer: readings as text and maps as
// JPEGs of one colour each. Header-only, for the tests that link Qt Gui.

#include "support/scriptedpeer.h"

#include <QBuffer>
#include <QColor>
#include <QImage>

namespace lumora::test {

// A JPEG of one colour at the map's size, so a test can tell maps apart.
inline QByteArray jpegOf(const QColor &colour, int width = 840, int height = 612)
{
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// Plain answers of a working site: every reading, and the heat, cloud and
// pressure maps in red, green and blue.
inline void answerLikeTheSite(ScriptedPeer &peer)
{
    peer.answers.insert("/atlag.php",
        { "12.5 \xb0"
          "C" });
    peer.answers.insert("/getdata.php?mod=idotext&", { "Der\xfclt" });
    peer.answers.insert("/getdata.php?mod=ido&", { "21" });
    peer.answers.insert("/getdata.php?mod=szel&", { "23" });
    peer.answers.insert("/getdata.php?mod=szeltext&", { "Gyenge \xe9szakkeleti sz\xe9l" });
    peer.answers.insert("/getdata.php?mod=hom&", { "14" });
    peer.answers.insert("/kep.php?kep=hoterkep", { jpegOf(Qt::red) });
    peer.answers.insert("/kep.php?kep=felhokep", { jpegOf(Qt::green) });
    peer.answers.insert("/kep.php?kep=legnyomasterkep", { jpegOf(Qt::blue) });
}

} // namespace lumora::test
