#!/usr/bin/env python3
"""A loopback TCP proxy that caps the total rate of everything it sends back to its clients, as one
link of a player's does: all connections share one budget.

    rate_proxy.py <listen port file> <upstream port> <bytes per second>

Listens on 127.0.0.1 at a free port, writes the port to the file, and forwards every connection
to 127.0.0.1:<upstream port> until it is killed. Client-to-server bytes go through at once.
"""
import asyncio
import sys
import time


class Budget:
    """A token bucket shared by every connection: at most rate bytes a second, bursts of 64 KiB."""

    def __init__(self, rate):
        self.rate = rate
        self.tokens = 0.0
        self.stamp = time.monotonic()
        self.lock = asyncio.Lock()

    async def take(self, size):
        async with self.lock:
            while True:
                now = time.monotonic()
                self.tokens = min(65536.0, self.tokens + (now - self.stamp) * self.rate)
                self.stamp = now
                if self.tokens >= size:
                    self.tokens -= size
                    return
                await asyncio.sleep((size - self.tokens) / self.rate)


async def pipe(reader, writer, budget):
    try:
        while True:
            data = await reader.read(16384)
            if not data:
                break
            if budget is not None:
                await budget.take(len(data))
            writer.write(data)
            await writer.drain()
    except (ConnectionError, asyncio.CancelledError):
        pass
    finally:
        try:
            writer.close()
        except Exception:
            pass


async def main():
    port_file, upstream, rate = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    budget = Budget(rate)

    async def serve(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", upstream)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, server_writer, None), pipe(server_reader, client_writer, budget))

    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    with open(port_file, "w") as out:
        out.write(str(server.sockets[0].getsockname()[1]))
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    asyncio.run(main())
