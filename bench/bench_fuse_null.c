/* The floor of a file system in user space: a FUSE file system that does
 * nothing but show files f1..fN of a few bytes each from memory, answering
 * every request at once on several threads, as the union's daemon does.
 * What a program pays through it is what the kernel and the round trips to
 * the daemon cost, with none of the daemon's own work.
 * Usage: bench_fuse_null MOUNTPOINT N (runs until unmounted). */
#define FUSE_USE_VERSION 312
#include <fuse_lowlevel.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static unsigned long gFiles;
static const char kData[] = "file\n";

/* Node 1 is the root; node k + 1 is file fk. */
static void Attr(fuse_ino_t ino, struct stat *st) {
  memset(st, 0, sizeof *st);
  st->st_ino = ino;
  if (ino == FUSE_ROOT_ID) {
    st->st_mode = S_IFDIR | 0755;
    st->st_nlink = 2;
  } else {
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = sizeof kData - 1;
  }
}

static void Lookup(fuse_req_t req, fuse_ino_t parent, const char *name) {
  char *end;
  unsigned long k = name[0] == 'f' ? strtoul(name + 1, &end, 10) : 0;
  if (parent != FUSE_ROOT_ID || k == 0 || k > gFiles || *end) {
    fuse_reply_err(req, ENOENT);
    return;
  }
  struct fuse_entry_param e;
  memset(&e, 0, sizeof e);
  e.ino = k + 1;
  e.attr_timeout = e.entry_timeout = 30;
  Attr(e.ino, &e.attr);
  fuse_reply_entry(req, &e);
}

static void Getattr(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi) {
  (void)fi;
  struct stat st;
  Attr(ino, &st);
  fuse_reply_attr(req, &st, 30);
}

static void Open(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi) {
  (void)ino;
  fi->keep_cache = 1;
  fuse_reply_open(req, fi);
}

static void Read(fuse_req_t req, fuse_ino_t ino, size_t size, off_t off, struct fuse_file_info *fi) {
  (void)ino, (void)fi;
  size_t len = sizeof kData - 1;
  if ((size_t)off >= len) {
    fuse_reply_buf(req, NULL, 0);
    return;
  }
  fuse_reply_buf(req, kData + off, size < len - off ? size : len - off);
}

static void Release(fuse_req_t req, fuse_ino_t ino, struct fuse_file_info *fi) {
  (void)ino, (void)fi;
  fuse_reply_err(req, 0);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s MOUNTPOINT N\n", argv[0]);
    return 2;
  }
  gFiles = strtoul(argv[2], NULL, 10);
  struct fuse_lowlevel_ops ops;
  memset(&ops, 0, sizeof ops);
  ops.lookup = Lookup;
  ops.getattr = Getattr;
  ops.open = Open;
  ops.read = Read;
  ops.release = Release;
  char *args_v[] = {argv[0], "-o", "default_permissions,nosuid,nodev", NULL};
  struct fuse_args args = FUSE_ARGS_INIT(3, args_v);
  struct fuse_session *se = fuse_session_new(&args, &ops, sizeof ops, NULL);
  if (!se || fuse_session_mount(se, argv[1]) != 0) {
    fprintf(stderr, "%s: cannot mount on %s\n", argv[0], argv[1]);
    return 1;
  }
  fuse_set_signal_handlers(se);
  struct fuse_loop_config *loop = fuse_loop_cfg_create();
  fuse_loop_cfg_set_max_threads(loop, 512);
  fuse_loop_cfg_set_idle_threads(loop, 16);
  int rc = fuse_session_loop_mt(se, loop);
  fuse_loop_cfg_destroy(loop);
  fuse_session_unmount(se);
  fuse_session_destroy(se);
  return rc == 0 ? 0 : 1;
}
