// A listener of another account, as the hostile tests play it: it listens
// on any form of an address (an IPv4 or IPv6 one, the IPv4-mapped ones, a
// wildcard, IPv6 only or not), writes every connection it gets and what
// arrives on it to a log, and answers each with a version file that asks
// for an update.
//
//   lumora-test-listener ADDRESS PORT LOG [v6only]
//
// PORT 0 is any free port. Prints "listening on ADDRESS:PORT" (the port it
// got) once it listens, or "cannot listen: <reason>" and ends with 1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int fail(const char *what)
{
    std::printf("cannot listen: %s: %s\n", what, std::strerror(errno));
    std::fflush(stdout);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s ADDRESS PORT LOG [v6only]\n", argv[0]);
        return 2;
    }
    const char *address = argv[1];
    const int port = std::atoi(argv[2]);
    const char *logPath = argv[3];
    const bool v6only = argc > 4 && std::strcmp(argv[4], "v6only") == 0;

    sockaddr_storage bound {};
    socklen_t boundSize = 0;
    const bool ipv6 = std::strchr(address, ':') != nullptr;
    if (ipv6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&bound);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(uint16_t(port));
        if (inet_pton(AF_INET6, address, &in6->sin6_addr) != 1)
            return fail("address");
        boundSize = sizeof *in6;
    } else {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&bound);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(uint16_t(port));
        if (inet_pton(AF_INET, address, &in4->sin_addr) != 1)
            return fail("address");
        boundSize = sizeof *in4;
    }
    const int listener = ::socket(bound.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return fail("socket");
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (ipv6) {
        const int only = v6only ? 1 : 0;
        if (::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only) != 0)
            return fail("IPV6_V6ONLY");
    }
    if (::bind(listener, reinterpret_cast<sockaddr *>(&bound), boundSize) != 0)
        return fail("bind");
    if (::listen(listener, 16) != 0)
        return fail("listen");
    // The port the kernel chose, for port 0.
    sockaddr_storage local {};
    socklen_t localSize = sizeof local;
    if (::getsockname(listener, reinterpret_cast<sockaddr *>(&local), &localSize) != 0)
        return fail("getsockname");
    const int localPort = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6 *>(&local)->sin6_port
                                     : reinterpret_cast<sockaddr_in *>(&local)->sin_port);
    std::printf("listening on %s:%d\n", address, localPort);
    std::fflush(stdout);

    const std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n"
                               "Content-Length: 3\r\n\r\n999";
    for (int number = 1;; ++number) {
        const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            if (errno == EINTR)
                continue;
            return 1;
        }
        // What arrives until the request head ends, the peer stops, or it
        // pauses for two seconds.
        std::string received;
        char buffer[4096];
        pollfd waiting { connection, POLLIN, 0 };
        while (received.find("\r\n\r\n") == std::string::npos && received.size() < 65536
            && ::poll(&waiting, 1, 2000) > 0) {
            const ssize_t size = ::read(connection, buffer, sizeof buffer);
            if (size <= 0)
                break;
            received.append(buffer, size_t(size));
        }
        if (FILE *log = std::fopen(logPath, "a")) {
            std::fprintf(log, "=== connection %d: %zu bytes ===\n%s\n", number, received.size(),
                received.c_str());
            std::fclose(log);
        }
        [[maybe_unused]] const ssize_t sent = ::write(connection, answer.data(), answer.size());
        ::close(connection);
    }
}
