#!/usr/bin/env python3
"""A loopback HTTP proxy that breaks a chosen share of answers, for tests and figures.

It sits between the launcher and a loopback origin (scripts/nginx.sh) and passes every request
on, one request per connection (each answer says "Connection: close"), except that, decided per
request by a seeded random draw, it
  - answers 503 without asking the origin (--unavailable), with "Retry-After: <n>" on a share of
    those (--retry-after-share, --retry-after),
  - resets the connection after a random part of the body (--reset),
  - closes the connection cleanly after a random part of the body, the answer cut short (--cut),
  - holds the answer for --stall-seconds before its headers (--stall),
  - sends the body at --trickle-rate bytes per second for --trickle-seconds, then closes (--trickle).
Shares are fractions of requests (0.05 is 5 %). It stops by itself after --max-seconds.

    fault_proxy.py --origin <port> [--port-file <file>] [--stats <file>] [--seed <n>] [shares ...]

It prints the port it listens on (127.0.0.1, chosen by the system) and writes it to --port-file;
on exit (SIGTERM, SIGINT or --max-seconds) it writes its counts as JSON to --stats: requests,
each fault, and the body bytes passed to clients. Python 3 standard library only.
"""
import argparse
import asyncio
import json
import random
import signal
import socket
import struct
import sys

HEAD_LIMIT = 65536
BLOCK = 65536


class Proxy:
    def __init__(self, options):
        self.options = options
        self.random = random.Random(options.seed)
        self.counts = {"requests": 0, "passed": 0, "unavailable": 0, "retry_after": 0, "reset": 0,
                       "cut": 0, "stall": 0, "trickle": 0, "body_bytes": 0}

    def choose(self):
        """The fault for the next request, or None: one draw per request, in arrival order."""
        draw = self.random.random()
        for name in ("unavailable", "reset", "cut", "stall", "trickle"):
            share = getattr(self.options, name)
            if draw < share:
                return name
            draw -= share
        return None

    async def handle(self, reader, writer):
        upstream_writer = None
        try:
            head = await reader.readuntil(b"\r\n\r\n")
            if len(head) > HEAD_LIMIT:
                return
            self.counts["requests"] += 1
            fault = self.choose()
            fraction = self.random.random()
            retry_after = self.random.random() < self.options.retry_after_share
            if fault == "unavailable":
                self.counts["unavailable"] += 1
                extra = b""
                if retry_after:
                    self.counts["retry_after"] += 1
                    extra = b"Retry-After: %d\r\n" % self.options.retry_after
                writer.write(b"HTTP/1.1 503 Service Unavailable\r\n" + extra +
                             b"Content-Type: text/plain\r\nContent-Length: 12\r\nConnection: close\r\n\r\n"
                             b"Unavailable\n")
                await writer.drain()
                return
            if fault == "stall":
                self.counts["stall"] += 1
                await asyncio.sleep(self.options.stall_seconds)
            upstream_reader, upstream_writer = await asyncio.open_connection("127.0.0.1", self.options.origin)
            upstream_writer.write(self.rewrite_request(head))
            await upstream_writer.drain()
            answer_head = await upstream_reader.readuntil(b"\r\n\r\n")
            length = self.content_length(answer_head)
            writer.write(self.rewrite_answer(answer_head))
            if fault in ("reset", "cut", "trickle") and length:
                self.counts[fault] += 1
                limit = int(length * fraction)
            else:
                if fault is None:
                    self.counts["passed"] += 1
                limit = None
            await self.pass_body(upstream_reader, writer, length, limit, fault)
            if fault == "reset" and limit is not None:
                sock = writer.get_extra_info("socket")
                if sock is not None:
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                writer.transport.abort()
                return
            await writer.drain()
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, ConnectionError, OSError):
            pass
        finally:
            if upstream_writer is not None:
                upstream_writer.close()
            if not writer.transport.is_closing():
                writer.close()

    async def pass_body(self, upstream, writer, length, limit, fault):
        """Body bytes from the origin to the client: all of them, or only up to limit."""
        sent = 0
        total = length if length is not None else None
        loop = asyncio.get_running_loop()
        trickle_end = loop.time() + self.options.trickle_seconds
        while total is None or sent < total:
            if limit is not None and sent >= limit:
                return
            want = BLOCK if total is None else min(BLOCK, total - sent)
            if limit is not None:
                want = min(want, limit - sent)
            if fault == "trickle":
                if loop.time() >= trickle_end:
                    return
                want = min(want, max(1, self.options.trickle_rate // 10))
            block = await upstream.read(want)
            if not block:
                return
            writer.write(block)
            sent += len(block)
            self.counts["body_bytes"] += len(block)
            await writer.drain()
            if fault == "trickle":
                await asyncio.sleep(0.1)

    @staticmethod
    def rewrite_request(head):
        lines = head.split(b"\r\n")
        kept = [line for line in lines[1:] if line and not line.lower().startswith(b"connection:")]
        return b"\r\n".join([lines[0]] + kept + [b"Connection: close", b"", b""])

    @staticmethod
    def rewrite_answer(head):
        lines = head.split(b"\r\n")
        kept = [line for line in lines[1:] if line and not line.lower().startswith(b"connection:")
                and not line.lower().startswith(b"keep-alive:")]
        return b"\r\n".join([lines[0]] + kept + [b"Connection: close", b"", b""])

    @staticmethod
    def content_length(head):
        for line in head.split(b"\r\n")[1:]:
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                try:
                    return int(value.strip())
                except ValueError:
                    return None
        return None


async def main(options):
    proxy = Proxy(options)
    server = await asyncio.start_server(proxy.handle, "127.0.0.1", 0, limit=HEAD_LIMIT)
    port = server.sockets[0].getsockname()[1]
    if options.port_file:
        with open(options.port_file, "w") as out:
            out.write("%d\n" % port)
    print(port, flush=True)
    done = asyncio.Event()
    loop = asyncio.get_running_loop()
    for signum in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(signum, done.set)
    try:
        await asyncio.wait_for(done.wait(), timeout=options.max_seconds)
    except asyncio.TimeoutError:
        pass
    server.close()
    if options.stats:
        with open(options.stats, "w") as out:
            json.dump(proxy.counts, out, indent=1, sort_keys=True)
            out.write("\n")


def parse(arguments):
    parser = argparse.ArgumentParser(description="A loopback HTTP proxy that breaks a share of answers.")
    parser.add_argument("--origin", type=int, required=True, help="the origin's port on 127.0.0.1")
    parser.add_argument("--port-file", help="where to write the port the proxy listens on")
    parser.add_argument("--stats", help="where to write the counts as JSON on exit")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--max-seconds", type=float, default=3600, help="stop after this long")
    parser.add_argument("--unavailable", type=float, default=0.0, help="share answered 503")
    parser.add_argument("--retry-after-share", type=float, default=0.5, help="share of 503s with Retry-After")
    parser.add_argument("--retry-after", type=int, default=1, help="the Retry-After value in seconds")
    parser.add_argument("--reset", type=float, default=0.0, help="share reset in the body")
    parser.add_argument("--cut", type=float, default=0.0, help="share closed early in the body")
    parser.add_argument("--stall", type=float, default=0.0, help="share held before the headers")
    parser.add_argument("--stall-seconds", type=float, default=5.0)
    parser.add_argument("--trickle", type=float, default=0.0, help="share sent slowly, then closed")
    parser.add_argument("--trickle-rate", type=int, default=512, help="bytes per second of a trickle")
    parser.add_argument("--trickle-seconds", type=float, default=5.0)
    options = parser.parse_args(arguments)
    shares = options.unavailable + options.reset + options.cut + options.stall + options.trickle
    if shares > 1.0 or min(options.unavailable, options.reset, options.cut, options.stall, options.trickle) < 0:
        parser.error("the shares must be at least 0 and add up to at most 1")
    return options


if __name__ == "__main__":
    asyncio.run(main(parse(sys.argv[1:])))
