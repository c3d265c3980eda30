#!/usr/bin/env python3
"""Sends discovery announcements as a device would, for the tests of hearing them.

Run it inside a LAN namespace of scripts/testnet, never on a real network:

    announce.py --address A (--hello|--bye) --uuid U [--xaddrs X] [--name N]
    announce.py --address A (--alive|--byebye) --uuid U [--location L]
    announce.py --address A --hold-http PORT
    announce.py --address A --hold-udp PORT [--exclusive]

--hello and --bye send one WS-Discovery 2005/04 Hello or Bye of the endpoint
urn:uuid:U to 239.255.255.250:3702; --alive and --byebye one SSDP NOTIFY of
the root device uuid:U to 239.255.255.250:1900; all from --address, --count
times (default 1) a --gap-ms apart, after printing "ready". --hold-http accepts connections on PORT
of --address and never answers them, as a description server that hangs;
it prints "ready" and runs until it is ended. --hold-udp binds 0.0.0.0:PORT as
another discovery program would, with address reuse unless --exclusive, and
joins the group on --address; it prints "ready" and runs until it is ended.
"""

import argparse
import socket
import sys
import time
import uuid

GROUP = "239.255.255.250"
WSD = "http://schemas.xmlsoap.org/ws/2005/04/discovery"


def soap(action, body):
    return (
        '<?xml version="1.0" encoding="UTF-8"?>'
        '<soap:Envelope xmlns:soap="http://www.w3.org/2003/05/soap-envelope" '
        'xmlns:wsa="http://schemas.xmlsoap.org/ws/2004/08/addressing" '
        f'xmlns:wsd="{WSD}">'
        "<soap:Header>"
        "<wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>"
        f"<wsa:Action>{WSD}/{action}</wsa:Action>"
        f"<wsa:MessageID>urn:uuid:{uuid.uuid4()}</wsa:MessageID>"
        f'<wsd:AppSequence InstanceId="1" MessageNumber="1"/>'
        f"</soap:Header><soap:Body>{body}</soap:Body></soap:Envelope>"
    ).encode()


def hello(args):
    scopes = f"<wsd:Scopes>onvif://www.onvif.org/name/{args.name}</wsd:Scopes>" if args.name else ""
    xaddrs = f"<wsd:XAddrs>{args.xaddrs}</wsd:XAddrs>" if args.xaddrs else ""
    return soap("Hello", f"<wsd:Hello><wsa:EndpointReference><wsa:Address>urn:uuid:{args.uuid}"
                f"</wsa:Address></wsa:EndpointReference>{scopes}{xaddrs}"
                "<wsd:MetadataVersion>1</wsd:MetadataVersion></wsd:Hello>")


def bye(args):
    return soap("Bye", f"<wsd:Bye><wsa:EndpointReference><wsa:Address>urn:uuid:{args.uuid}"
                "</wsa:Address></wsa:EndpointReference></wsd:Bye>")


def notify(args, kind):
    location = f"LOCATION: {args.location}\r\n" if kind == "alive" else ""
    return (f"NOTIFY * HTTP/1.1\r\nHOST: {GROUP}:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
            f"{location}NT: upnp:rootdevice\r\nNTS: ssdp:{kind}\r\n"
            f"USN: uuid:{args.uuid}::upnp:rootdevice\r\n\r\n").encode()


def hold(args):
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((args.address, args.hold_http))
    server.listen(64)
    print("ready", flush=True)
    held = []
    while True:
        held.append(server.accept()[0])


def hold_udp(args):
    holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    if not args.exclusive:
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind(("0.0.0.0", args.hold_udp))
    holder.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                      socket.inet_aton(GROUP) + socket.inet_aton(args.address))
    print("ready", flush=True)
    while True:
        holder.recv(65536)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--address", required=True)
    kinds = p.add_mutually_exclusive_group(required=True)
    for kind in ("hello", "bye", "alive", "byebye"):
        kinds.add_argument("--" + kind, dest="kind", action="store_const", const=kind)
    kinds.add_argument("--hold-http", type=int, metavar="PORT")
    kinds.add_argument("--hold-udp", type=int, metavar="PORT")
    p.add_argument("--exclusive", action="store_true")
    p.add_argument("--uuid", default="00000000-0000-4000-8000-000000000001")
    p.add_argument("--xaddrs", default="")
    p.add_argument("--name", default="")
    p.add_argument("--location", default="")
    p.add_argument("--count", type=int, default=1)
    p.add_argument("--gap-ms", type=float, default=100)
    args = p.parse_args()
    if args.hold_http:
        hold(args)
        return
    if args.hold_udp:
        hold_udp(args)
        return
    message = {"hello": hello, "bye": bye}.get(args.kind, lambda a: notify(a, args.kind))(args)
    port = 3702 if args.kind in ("hello", "bye") else 1900
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.bind((args.address, 0))
    sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(args.address))
    print("ready", flush=True)
    for i in range(args.count):
        if i:
            time.sleep(args.gap_ms / 1000)
        sender.sendto(message, (GROUP, port))
    return 0


if __name__ == "__main__":
    sys.exit(main())
