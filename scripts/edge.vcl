vcl 4.1;
# A CDN edge in front of a release folder's origin (Varnish 7), as the end-to-end tests run it and
# as a studio's CDN must treat a release: the file that includes this one declares the backend
# (scripts/edge.sh writes it). The only rules are about how long a copy is kept, by path below the
# release base URL.

# The edge serves one release site: a copy is named by its URL alone. (Clients spell the Host
# header of a loopback test port differently: WinHTTP with the port, OpenSSL without.)
sub vcl_hash {
  hash_data(req.url);
  return (lookup);
}

sub vcl_backend_response {
  # A missing file or an error is asked again every time: an upload in progress shows as soon as
  # the file lands.
  if (beresp.status != 200) {
    set beresp.ttl = 0s;
    set beresp.uncacheable = true;
    return (deliver);
  }

  # The release list and its signature get new bytes with every release under the same names:
  # kept only as long as the origin's Cache-Control says (Varnish has set beresp.ttl from its
  # max-age), not at all without one, and never handed out once that has run out (no grace: a
  # stale list would be served while a fresh one is fetched).
  if (bereq.url ~ "/manifest\.json(\.sig)?$") {
    if (!beresp.http.Cache-Control) {
      set beresp.ttl = 0s;
    }
    set beresp.grace = 0s;
    set beresp.keep = 0s;
    return (deliver);
  }

  # A content name always has the same bytes: kept for a year, whatever the origin says.
  if (bereq.url ~ "/objects/[0-9a-f]{64}$") {
    set beresp.ttl = 365d;
    return (deliver);
  }

  # Every other file, at its path, for an hour whatever the origin says: an edge's default
  # lifetime. A release that changes a file at its path is not seen here for that hour.
  set beresp.ttl = 1h;
  return (deliver);
}
