// tolvane-devsim: serves simulated Halvek and Gantrel devices over
// pseudo-terminals or TCP until SIGINT or SIGTERM. See --help.

#include "sim/sim_options.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <pthread.h>
#include <vector>

using namespace tolvane;

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

    DevsimOptions opts;
    QString error;
    if (!parse_devsim_args(args, &opts, &error)) {
        std::fprintf(stderr, "tolvane-devsim: %s\n", qPrintable(error));
        return 2;
    }
    if (opts.help) {
        std::fputs(qPrintable(devsim_help()), stdout);
        return 0;
    }

    // The signals are taken by sigwait below: block them before any server
    // thread starts so that every thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    std::vector<std::unique_ptr<SimServer>> servers;
    try {
        for (int i = 0; i < opts.devices.size(); ++i) {
            SimServeOptions serve = opts.serve;
            if (i < opts.links.size())
                serve.link_path = opts.links[i];
            if (serve.carrier == SimServeOptions::Carrier::Tcp && serve.tcp_port != 0)
                serve.tcp_port = static_cast<quint16>(serve.tcp_port + i);
            auto server = std::make_unique<SimServer>(opts.devices[i], serve);
            server->set_faults(opts.faults);
            servers.push_back(std::move(server));
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tolvane-devsim: %s\n", e.what());
        servers.clear(); // closes what was opened and removes its links
        return 1;
    }

    for (const auto &s : servers)
        std::printf("%s\n", qPrintable(s->port_path()));
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stop_signals, &sig);
    for (auto &s : servers)
        s->stop();
    return 0;
}
