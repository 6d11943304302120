"""Routing over real HTTP: the Host check, the cleaned paths, the method rules."""

import json
import os
import socket
import unittest

from program import volny_port, Beziaci, Prostredie


class Routing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pr = Prostredie()
        os.makedirs(os.path.join(cls.pr.data, "sub"))
        with open(os.path.join(cls.pr.data, "JOB.GVC"), "wb") as f:
            f.write(bytes(range(256)) * 4)
        with open(os.path.join(cls.pr.data, "sub", "x.gvc"), "wb") as f:
            f.write(b"x")
        cls.b = Beziaci(["-server", "-port", volny_port(), "-data", cls.pr.data], cls.pr)

    @classmethod
    def tearDownClass(cls):
        cls.b.stop()
        cls.pr.zmaz()

    def test_foreign_host_gets_403_json_everywhere(self):
        for path in ("/", "/info", "/pluginy", "/cad/stav", "/gvp/list", "/_vitaj/stav", "/JOB.GVC",
                     "/nastavenia/telemetria"):
            with self.subTest(path=path):
                st, h, body = self.b.poziadaj("GET", path, host="evil.example")
                self.assertEqual(st, 403)
                self.assertEqual(h["content-type"], "application/json; charset=utf-8")
                self.assertEqual(json.loads(body)["error"],
                                 "požiadavka na cudzieho hostiteľa evil.example — server odpovedá len na "
                                 "localhost / vlastnej adrese")

    def test_routes(self):
        pripady = [
            ("GET", "/pluginy", 404, {"error": "pluginy nie sú zapnuté (bez plugins/ vedľa exe)"}),
            ("GET", "/cad/stav", 404, {"error": "CAD most nie je zapnutý (bez plugins/ vedľa exe)"}),
            ("POST", "/index.html", 405, "podporované je len GET/HEAD\n"),
            ("POST", "/gvp/write", 415, {"error": "telo zápisu musí byť application/json"}),
            ("GET", "/sub/x.gvc", 404, "404 page not found\n"),
            ("GET", "/%2e%2e/%2e%2e/etc/passwd.gvc", 404, "404 page not found\n"),
        ]
        for method, path, status, want in pripady:
            with self.subTest(method=method, path=path):
                st, h, body = self.b.poziadaj(method, path, body=b"" if method == "POST" else None)
                self.assertEqual(st, status)
                if isinstance(want, dict):
                    self.assertEqual(json.loads(body), want)
                    self.assertEqual(h["cache-control"], "no-cache")
                else:
                    self.assertEqual(body.decode(), want)
                    self.assertEqual(h["content-type"], "text/plain; charset=utf-8")
                    self.assertEqual(h["x-content-type-options"], "nosniff")

    def test_cleaned_paths(self):
        vzor = self.b.poziadaj("GET", "/info")
        self.assertEqual(vzor[0], 200)
        for path in ("/info.json", "/a/../info.json", "/pluginy/../info", "/%69nfo", "//info//"):
            with self.subTest(path=path):
                st, _, body = self.b.poziadaj("GET", path)
                self.assertEqual(st, 200)
                self.assertEqual(body, vzor[2])

    def test_container_with_ranges(self):
        st, h, body = self.b.poziadaj("GET", "/JOB.GVC", headers={"Range": "bytes=0-99"})
        self.assertEqual(st, 206)
        self.assertEqual(h["content-range"], "bytes 0-99/1024")
        self.assertEqual(body, bytes(range(100)))
        self.assertIn("last-modified", h)
        st, h, body = self.b.poziadaj("HEAD", "/JOB.GVC")
        self.assertEqual((st, h["content-length"], body), (200, "1024", b""))
        st, _, _ = self.b.poziadaj("GET", "/JOB.GVC", headers={"If-Modified-Since": h["last-modified"]})
        self.assertEqual(st, 304)

    def test_malformed_requests_get_400_and_serving_goes_on(self):
        for raw in (b"NONSENSE\r\n\r\n", b"GET /info HTTP/1.1\r\nBad Header\r\n\r\n", b"GET /%zz HTTP/1.1\r\n\r\n"):
            with self.subTest(raw=raw):
                s = socket.create_connection(("127.0.0.1", self.b.port), timeout=10)
                s.sendall(raw)
                odpoved = s.recv(4096)
                s.close()
                self.assertTrue(odpoved.startswith(b"HTTP/1.1 400"), odpoved)
        self.assertEqual(self.b.poziadaj("GET", "/info")[0], 200)


if __name__ == "__main__":
    unittest.main()
