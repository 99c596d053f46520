/*
 * Turns the program's arguments into options in one pass from left to right and holds the help
 * text that describes them. Each argument is split at an equals sign if it has one, then tried as
 * a plain switch, then as an option with a value, which is read and checked. The pass ends at the
 * first error or at a request for help or the version, and the caller learns from the result
 * whether to run. Options read before that point are already stored, so they are complete only
 * when the result is Run.
 */
#include "commandline.h"

#include <algorithm>

namespace lumora::demo {

namespace {

// Both bounds are allowed. Text that is no number, or one too large for an int, fails in toInt; on
// failure *out keeps its old value, so a default is not overwritten by a bad argument.
bool readNumber(const QString &text, int low, int high, int *out)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        return false;
    *out = value;
    return true;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments, Options *options, QString *error)
{
    // Argument 0 is the program's own name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString name = arguments[i];
        std::optional<QString> inlineValue;
        // Only the first equals sign splits, since a value may hold one itself:
        // "--fault=trickle=50" becomes the name "--fault" and the value "trickle=50". Arguments
        // that do not begin with two dashes stay whole.
        if (const qsizetype eq = name.indexOf(u'=');
            name.startsWith(QLatin1String("--")) && eq > 0) {
            // The value is taken before the name is cut, as both come from the same string.
            // "--port=" gives an empty value that is present, not a missing one, and readNumber
            // then refuses it.
            inlineValue = name.mid(eq + 1);
            name = name.left(eq);
        }
        // Returns at once, so the order counts: with "--help --bogus" the help is shown, with
        // "--bogus --help" the unknown option is reported.
        if (name == QLatin1String("--help") || name == QLatin1String("-h"))
            return CommandLine::Help;
        if (name == QLatin1String("--version"))
            return CommandLine::Version;
        if (name == QLatin1String("--exit-with-parent")) {
            options->exitWithParent = true;
            continue;
        }
        if (name == QLatin1String("--control")) {
            // Raises a negative port to 0, which asks for any free one, but keeps a port already
            // chosen: after "--control-port 9000" this changes nothing. A later "--control-port"
            // still replaces the 0.
            options->controlPort = std::max(options->controlPort, 0);
            continue;
        }
        // The names are checked before a value is fetched, so a mistyped option at the end is
        // reported as unknown and not as lacking a value. A new option with a value has to be
        // added both here and in the chain below; if it is missing there, its value is consumed
        // without effect.
        const bool known = name == QLatin1String("--port")
            || name == QLatin1String("--control-port") || name == QLatin1String("--cities")
            || name == QLatin1String("--log") || name == QLatin1String("--delay")
            || name == QLatin1String("--fault") || name == QLatin1String("--slot")
            || name == QLatin1String("--time");
        if (!known) {
            *error = QStringLiteral("unknown option '%1'").arg(name);
            return CommandLine::Error;
        }
        // An inline value needs no further argument; otherwise the last argument has nothing after
        // it to take.
        if (!inlineValue && i + 1 >= arguments.size()) {
            *error = QStringLiteral("%1 needs a value").arg(name);
            return CommandLine::Error;
        }
        // The step of i consumes the next argument, so the loop does not read it again as an
        // option. It is taken whatever it looks like: "--log --version" names a log file
        // "--version".
        const QString value = inlineValue ? *inlineValue : arguments[++i];
        // Stays true for the options that take free text: file names and fault modes are stored
        // here unchecked. Faults add up in the order given, while for the other options the last
        // one wins.
        bool ok = true;
        if (name == QLatin1String("--port"))
            ok = readNumber(value, 0, 65535, &options->port);
        else if (name == QLatin1String("--control-port"))
            ok = readNumber(value, 0, 65535, &options->controlPort);
        else if (name == QLatin1String("--delay"))
            ok = readNumber(value, 0, 600000, &options->delay);
        else if (name == QLatin1String("--slot"))
            ok = readNumber(value, 1, 86400, &options->slotSeconds);
        else if (name == QLatin1String("--cities"))
            options->cities = value;
        else if (name == QLatin1String("--log"))
            options->log = value;
        else if (name == QLatin1String("--fault"))
            options->faults.append(value.toLocal8Bit());
        else if (name == QLatin1String("--time")) {
            // Without an offset in the text the moment is in local time. Text that does not parse
            // gives an invalid moment, and the check below turns that into an error.
            const QDateTime moment = QDateTime::fromString(value, Qt::ISODate);
            ok = moment.isValid();
            options->time = moment;
        }
        if (!ok) {
            *error = QStringLiteral("bad value '%1' for %2").arg(value, name);
            return CommandLine::Error;
        }
    }
    return CommandLine::Run;
}

// The defaults, ranges and modes named in the text are typed in by hand and not taken from the
// options, so a change to either has to be carried over to the other.
QString helpText()
{
    // A raw string: line breaks, quotes and backslashes are printed as they stand. It ends at the
    // first closing parenthesis directly followed by a double quote, so that pair must not occur
    // within the text.
    return QStringLiteral(R"(Usage: lumora-demo-site [options]

A demo of the Hungarian weather site for the program and its tests. Serves
HTTP/1.0 on 127.0.0.1 (and ::1 when it can), one answer per connection.
First line on stdout:  lumora-demo-site listening on 127.0.0.1:<port>
Second line (with --control or --control-port only):
                       lumora-demo-site control on 127.0.0.1:<control port>
Started by systemd's socket activation (LISTEN_FDS, as the system unit
lumora-demo-site.socket does), it serves on the sockets handed over instead
of --port; "refuse" is then not available.

Options:
  --port N            port of the site, 0 = any free port (default 8470)
  --control           open a control port (any free one) that serves only
                      /_control and /_log, for tests; keeps listening while
                      the site refuses. Without it the site has no control.
  --control-port N    the same on port N (0 = any free port)
  --cities FILE       the city list (default: varosok.ini beside this program,
                      else the installed one)
  --log FILE          append every request head to FILE, raw, flushed each time
  --delay MS          wait MS milliseconds before every answer
  --fault MODE[@PREFIX]
                      start with a fault mode, on targets starting with PREFIX
                      (every target without one); may be repeated
  --slot SECONDS      length of a weather time slot (default 60); the maps
                      and readings change from slot to slot
  --time DATETIME     fix the weather clock, e.g. 2024-07-01T14:30 (local time)
  --exit-with-parent  end when the process that started the site ends
  --help              this text
  --version           the version of the site (that of the program)

Resources:
  /kep.php?kep=hoterkep|felhokep|legnyomasterkep   JPEG maps, 840 x 612
  /atlag.php                                       national average "12.5 °C"
  /getdata.php?mod=idotext|ido|szel|szeltext|hom&varos=<name>  (or &x=<X>&y=<Y>)
  /rss/vavudu.ver                                  version file ("130")
  /archive.php?varos=<coordinates>&ev=<y>&honap=<m>&nap=<d>    archive page
  /?oldal=download                                 download page; / home page
  anything else                                    404 page
Text answers are Windows-1250.
Weather codes: 0 Derült, 10 Gyengén felhős, 21 Közepesen felhős, 22 Erősen
felhős, 23 Borult, 30 Ködös, 41 Szitálás, 43 Gyenge eső, 44 Eső, 51 Zápor,
52 Ónos eső, 61 Gyenge havazás, 62 Havazás, 63 Erős havazás, 81 Havas eső,
83 Hózápor, 90 Zivatar, 92 Zivatar záporral, 93 Zivatar jégesővel, 100 Párás.
Wind codes: 10 x strength (1 gyenge .. 5 viharos) + sector the wind comes
from (1 north, 2 north-east .. 8 north-west); 0 = Szélcsend.

Fault modes (--fault, or fault= on the control path):
  none             all faults off, version back to "130", listening again
                   (with a path: only that path's fault off)
  stall-body       the head and half the body, then silence (connection open)
  close-early      the status line and one header line, then the connection
                   closes (no empty line, no body)
  not-found        the 404 page instead of the answer
  not-jpeg         an HTML error page with status 200 instead of the answer
  truncated-jpeg   the whole head (full Content-Length), half the body, close
  not-integer      integer answers (ido, szel, hom) and /atlag.php answer
                   "nincs adat"
  trickle[=MS]     the answer in 10 pieces, MS apart (default 100)
  huge-header      a megabyte of header lines before the body
  reset            the connection is reset (RST) without an answer
  refuse[=MS]      stop listening: connections are refused, for MS
                   milliseconds or, without MS, until "fault=none" arrives on
                   the control port
  version=TEXT     the version file answers TEXT
  drip[=MS]        the answer one byte at a time, MS apart (default 1000)
  huge-jpeg        a 6000 x 6000 JPEG instead of the answer
  foreign-links=URL  a page of two links instead of the answer: to URL, and
                   to the unknown scheme lumora-nowhere:
  padded[=MIB]     the answer followed by MIB MiB of junk (default 200), the
                   Content-Length counting it
  control-text[=MIB]  MIB MiB of control characters instead of the answer
                   (default 16)

Control (GET on the control port only, with --control; not logged; on the
site's port these paths are unknown, 404; at most 64 fault and 64 delay
rules, prefixes of at most 256 bytes):
  /_control?fault=MODE[&path=PREFIX]   set a fault, e.g. fault=stall-body&path=/kep.php
  /_control?delay=MS[&path=PREFIX]     delay answers (0 = off)
  /_control?time=DATETIME|now          fix or free the weather clock
  /_control?reset=1                    everything back as at a plain start
  /_control                            show the present settings
  /_log                                the request log, raw
  /_log?clear=1                        empty the log (and the log file)
Several settings may go in one query; PREFIX and values are percent-decoded.
Log entries: "=== request N: M bytes ===\n" + M raw bytes + "\n"; a head that
did not complete says ", incomplete", ", too long" or ", malformed" after "bytes".
)");
}

} // namespace lumora::demo
