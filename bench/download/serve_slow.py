#!/usr/bin/env python3
"""Serves SIZE bytes at any path over HTTP/1.1 on 127.0.0.1, slowly: CHUNK bytes, then a
pause of PAUSE seconds, and again, on any number of connections at once. Prints
"PORT <n>" and serves until its parent goes away. Usage: serve_slow.py SIZE CHUNK PAUSE"""
import asyncio
import os
import sys

SIZE, CHUNK, PAUSE = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
BLOCK = memoryview(bytes((i * 7) % 251 for i in range(CHUNK)))
HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n" % SIZE


async def handle(reader, writer):
    try:
        while True:
            await reader.readuntil(b"\r\n\r\n")
            writer.write(HEAD)
            sent = 0
            while sent < SIZE:
                piece = min(CHUNK, SIZE - sent)
                writer.write(BLOCK[:piece])
                await writer.drain()
                sent += piece
                if sent < SIZE:
                    await asyncio.sleep(PAUSE)
    except (asyncio.IncompleteReadError, ConnectionError):
        pass
    finally:
        writer.close()


async def main():
    server = await asyncio.start_server(handle, "127.0.0.1", 0, backlog=4096)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    parent = os.getppid()
    while os.getppid() == parent:
        await asyncio.sleep(0.2)


if __name__ == "__main__":
    asyncio.run(main())
