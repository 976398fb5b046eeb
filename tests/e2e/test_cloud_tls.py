"""The cloud service as users reach it: over TLS, trusted through the system's certificate
store. With a certificate from an authority the system trusts, the signed-in status, an
upload of a 4K capture and a browser sign-in go through; a certificate the system does not
trust, an expired one and one for another host are refused with a notice that says so,
before anything (least of all the access token) is sent."""
import base64

import pytest

from harness import lines, screen
from harness.app import drag_crop, open_capture, wait_capture_closed
from harness.display import Display
from harness.fakecloud import DEV_TLS_PORT, FakeCloud
from harness.menu import item, titles
from harness.tls import Certificates, SystemStore, can_install_authority
from test_cloud_signin import TRAY_INFO as SIGN_IN_TRAY_INFO
from test_cloud_signin import wait_until
from test_cloud_upload import API, SIGNED_IN, TOKEN, TRAY_INFO, close_enough, field, form

HOST = f"https://127.0.0.1:{DEV_TLS_PORT}"
ENV = {"QUILLNEST_SERVICE_TLS": "1"}
FEED = "/updates/linux.json"

pytestmark = pytest.mark.skipif(not can_install_authority(),
                                reason="the test authority goes into a mount namespace this user cannot make")


@pytest.fixture(scope="module")
def certificates():
    c = Certificates()
    yield c
    c.close()


@pytest.fixture(scope="module")
def store(certificates):
    """The system's certificate store with the test authority in it, as an
    administrator adds an authority (a file and its hash link in /etc/ssl/certs)."""
    s = SystemStore(certificates.authority)
    yield s
    s.close()


@pytest.fixture
def display(request):
    width, height = getattr(request, "param", (1920, 1080))
    d = Display(width=width, height=height)
    yield d
    d.close()


def serve(certificates, name):
    return FakeCloud(port=DEV_TLS_PORT, tls=getattr(certificates, name))


@pytest.fixture
def good_cloud(certificates):
    cloud = serve(certificates, "good")
    yield cloud
    cloud.close()


def start(launch, store, prefs):
    return launch(prefs=prefs, env=ENV, wrapper=store.wrapper)


@pytest.mark.parametrize("display", [(3840, 2160)], indirect=True)
def test_status_and_a_4k_upload_go_through_a_trusted_certificate(launch, x, display, store, good_cloud):
    cloud = good_cloud
    screen.paint_pattern(display)
    cloud.answer(API + "/get_user_tray_info", TRAY_INFO)
    cloud.answer(API + "/create_task", {"success": True, "task_id": 77, "link": "/t/Ab1"})
    cloud.answer(API + "/create_draft", {"success": True, "draft_url": "/d/xyz", "draft_id": 5})
    cloud.answer(FEED, {"version": "0.1", "build": "1", "url": HOST + "/download"})
    app = start(launch, store, SIGNED_IN)

    # The signed-in status, asked for with the token, over TLS.
    [info] = cloud.wait_for(API + "/get_user_tray_info")
    assert info.body == form([("authid", TOKEN)])
    app.wait_for_line(lines.tray_info_applied(len(TRAY_INFO["projects"])))
    app.wait_for_menu(lambda m: "My Cloud" in titles(m))
    # The update checker, a client of its own, trusts the same store.
    cloud.wait_for(FEED)

    x.set_clipboard_text("before")
    before = screen.grab(display)
    open_capture(app, x)
    w, h = display.width, display.height
    drag_crop(app, x, (0, 0), (w - 1, h - 1))
    x.key("ctrl+Return")
    [task] = cloud.wait_for(API + "/create_task")
    [draft] = cloud.wait_for(API + "/create_draft", timeout=60)
    wait_capture_closed(app, x)
    assert field(task.body, "authid") == TOKEN
    assert (field(draft.body, "width"), field(draft.body, "height")) == (f"{w}.0", f"{h}.0")
    jpeg = base64.b64decode(field(draft.body, "file_data").split(",", 1)[1], validate=True)
    picture = screen.decode(jpeg, display)
    assert (picture.width, picture.height) == (w, h)
    # Corners and middle, each inside one tile of the pattern: across a tile's edge the
    # colour jumps, which JPEG does not keep that closely.
    for left, top in ((20, 20), (14 * 256 + 20, 7 * 256 + 20), (7 * 256 + 20, 4 * 256 + 20)):
        close_enough(picture.crop(left, top, 200, 200), before.crop(left, top, 200, 200))

    assert x.wait_clipboard(lambda v: v != b"before", timeout=30) == (HOST + "/t/Ab1").encode()
    app.wait_for_line(lines.notice(lines.rx("Uploaded!.*")), timeout=30)
    assert all(c.handshake == "ok" for c in cloud.connections), cloud.connections


def test_browser_sign_in_goes_through_a_trusted_certificate(launch, x, store, good_cloud):
    cloud = good_cloud
    cloud.answer(API + "/iwannagohome", {"id": 42, "seed": "s33d"})
    cloud.answer(API + "/login_iwgh", {"success": True, "result": "tok-9", "name": "Ann Lee", "type": "ok"})
    cloud.answer(API + "/get_user_tray_info", SIGN_IN_TRAY_INFO)
    app = start(launch, store, {"needOnboarding": False, "showProjects": True})
    app.choose(x, "Sign In / Sign Up")
    cloud.wait_for(API + "/iwannagohome")
    wait_until(lambda: app.opened_urls(), what="the sign-in page opening")
    # The page the browser opens is on the same secure host.
    assert app.opened_urls() == [HOST + "/users/riwgh/42/s33d"]
    [poll] = cloud.wait_for(API + "/login_iwgh", timeout=20)
    assert poll.body == b"id=42&seed=s33d"
    app.wait_for_line(lines.notice("Hey, Ann Lee. You are successfully Signed in!"))
    app.wait_for_pref("token", "tok-9")
    [info] = cloud.wait_for(API + "/get_user_tray_info")
    assert info.body == b"authid=tok-9"
    menu = app.wait_for_menu(lambda m: "submenu" in item(m, "Go to Project"))
    assert [i["title"] for i in item(menu, "Go to Project")["submenu"]] == ["Website", "App"]


# Each refused certificate: what the notice says (whole: it fits the notice's 35
# characters) and what the TLS library said, printed for whoever runs the program from
# a terminal.
REFUSED = [
    ("self_signed", "Server's certificate is not trusted", "The certificate is self-signed, and untrusted"),
    ("stranger", "Server's certificate is not trusted",
     "The root certificate of the certificate chain is self-signed, and untrusted"),
    ("expired", "Server's certificate has expired", "The certificate has expired"),
    ("elsewhere", "Certificate is for another server",
     "The host name did not match any of the valid hosts for this certificate"),
]


@pytest.mark.parametrize("name,said,library", REFUSED, ids=[r[0] for r in REFUSED])
def test_a_refused_certificate_gets_a_clear_notice_and_nothing_is_sent(launch, x, store, certificates, name, said,
                                                                       library):
    cloud = serve(certificates, name)
    try:
        for path in ("/get_user_tray_info", "/create_task", "/create_draft", "/iwannagohome", "/login_iwgh"):
            cloud.answer(API + path, {"success": True, "task_id": 1, "link": "/t/x", "id": 1, "seed": "s"})
        cloud.answer(FEED, {"version": "0.1"})
        x.set_clipboard_text("before")
        # Signed in: the status is asked for at start, the update feed too.
        app = start(launch, store, SIGNED_IN)
        app.wait_for_line(lines.tray_info_load_failed(said))
        app.wait_for_line(lines.secure_connection_refused("127.0.0.1", library))

        open_capture(app, x)
        drag_crop(app, x)
        x.key("ctrl+Return")
        wait_capture_closed(app, x)
        app.wait_for_line(lines.notice(f"{said} Info  |  Save to your Computer  |  Close"))
        app.wait_for_line(lines.notice_emoji("1F97A"))
        assert x.clipboard_text() == "before"
        assert app.pref("token") == TOKEN  # a refused server says nothing about the sign-in

        # Logged out, a sign-in is refused the same way, and no page opens.
        app.choose(x, "Log Out")
        app.wait_for_pref("token", "")
        app.choose(x, "Sign In / Sign Up")
        app.wait_for_line(lines.login_error(said))
        app.wait_for_line(lines.notice(f"{said} Info  |  Ok."))
        assert app.opened_urls() == []

        # Every connection (the status, the upload, the sign-in, the update feed) ended
        # without a byte after the handshake: no request, no token.
        connections = cloud.wait_connections_closed(count=3)
        assert all(c.received == 0 for c in connections), connections
        assert cloud.requests == []
    finally:
        cloud.close()
