// Search roots, "@" name resolution, the file index and ".saf" archives, the
// start-up log and the data-root test.
#include <dirent.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/progress.h"
#include "core/alloc.h"
#include "core/ripemd160.h"
#include "core/util.h"
#include "core/vfs.h"
#include "platform/vesk_log.h"
#include "core/message_log.h"

// Builds a virtual file system over at most two folders, which compute_roots works out on first
// use and keeps in the shared vfs state: the player's folder from XDG_DATA_HOME or HOME, then the
// data folder from ZT_HOME or the executable's folder. Names that start with "@" stay inside those
// roots: writes go only to the first root, while reads try each root in turn and then fall back to
// the index. vfs_build_index walks every root for regular files, reads the directory of each loose
// ".saf" archive, and sorts all entries so that a lookup is a binary search on the name with case
// ignored, the lowest priority winning. The same state also serves the start-up log and the
// RIPEMD-160 check of the stock archive, hands the player's folder to xdg-open, and is freed by
// vfs_shutdown.
extern char** environ;

const char vfs_stock_archive_name[] = "zentrik.saf";
// Hex text of the RIPEMD-160 digest that open_startup_log compares against the first 1 MiB of the
// stock archive in a root.
const char vfs_stock_archive_digest[] = "e5c0101dc6e57fe8a60700566875ab168dd91212";

namespace {

// The one instance of this holds all shared state; compute_roots and vfs_build_index fill it on
// first use, and free_index and vfs_shutdown reset it.
struct vfs_state {
    int32_t root_count = -1;       // -1 until the roots are computed
    // compute_roots sets at most two roots, so three slots leave room for the null.
    char* roots[3];                // null-terminated
    // Position in roots of the data folder (ZT_HOME or the executable's folder); stays -1 when
    // neither is found.
    int32_t data_root = -1;
    bool index_built = false;
    // Each entry owns its name; lookup is that name or points into it, and container may point at
    // the name of another entry (its archive).
    growable_array index{};        // vfs_index_entry, sorted
    // Points at the lookup strings inside index entries, not copies, so it is valid only while the
    // index lives and only the array itself is freed.
    const char** names = nullptr;  // distinct lookup names, null-terminated
};
vfs_state vfs;

// Turns "\" into "/" and collapses runs of "/", in place.
void normalise_slashes(char* path)
{
    char* out = path;
    for (const char* in = path; *in; in++) {
        char c = *in == '\\' ? '/' : *in;
        // The out > path test keeps a leading "/"; a run is collapsed by dropping each "/" that
        // follows one already written, so "a\b//c" becomes "a/b/c".
        if (c == '/' && out > path && out[-1] == '/') continue;
        *out++ = c;
    }
    *out = 0;
}

char* root_from(const char* folder, const char* suffix)
{
    // The +2 covers the added "/" and the terminator.
    size_t n = strlen(folder) + strlen(suffix) + 2;
    char* root = static_cast<char*>(xmalloc(n));
    snprintf(root, n, "%s%s/", folder, suffix);
    // Example: HOME "/home/a/" with suffix "/.local/share/Zentrik" gives
    // "/home/a//.local/share/Zentrik/", tidied to "/home/a/.local/share/Zentrik/".
    normalise_slashes(root);
    return root;
}

void compute_roots()
{
    // Runs once; vfs_shutdown sets root_count back to -1, so the next caller computes the roots
    // again.
    if (vfs.root_count >= 0) return;
    int n = 0;
    const char* xdg = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    // XDG_DATA_HOME counts only when it is absolute, otherwise HOME is used; this root, when
    // present, is roots[0], the only place writes go.
    if (xdg && xdg[0] == '/')
        vfs.roots[n++] = root_from(xdg, "/Zentrik");
    else if (home && home[0])
        vfs.roots[n++] = root_from(home, "/.local/share/Zentrik");
    const char* zt_home = getenv("ZT_HOME");
    // ZT_HOME, when set, is the data root, otherwise the folder of the running executable is; if
    // no player folder was found, the data root becomes roots[0].
    if (zt_home && zt_home[0]) {
        vfs.data_root = n;
        vfs.roots[n++] = root_from(zt_home, "");
    } else {
        char exe[PATH_MAX];
        // One byte less than the buffer is read because readlink writes no terminator;
        // "/opt/zt/bin/game" gives the root "/opt/zt/bin/".
        ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (len > 0) {
            exe[len] = 0;
            char* slash = strrchr(exe, '/');
            if (slash) {
                slash[0] = 0;
                vfs.data_root = n;
                vfs.roots[n++] = root_from(exe, "");
            }
        }
    }
    vfs.roots[n] = nullptr;
    vfs.root_count = n;
}

// "@" names come from data files, demos and the race server: anything that
// could leave the roots is refused.
bool name_is_safe(const char* name)
{
    // Refuses absolute names and any whole ".." part under either separator: "a/../b" and "..\x"
    // fail, while "a..b" and "...x" pass.
    if (name[0] == '/' || name[0] == '\\') return false;
    const char* part = name;
    for (const char* p = name;; p++) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (!*p) break;
            part = p + 1;
        }
    }
    return true;
}

// root + name into out; 0 when it does not fit.
int join_root(const char* root, const char* name, char* out, int size)
{
    // snprintf returns the length it wanted, so n >= size means the joined path was cut short, and
    // it is refused rather than used truncated.
    int n = snprintf(out, size_t(size), "%s%s", root, name);
    if (n < 0 || n >= size) return 0;
    normalise_slashes(out);
    return 1;
}

// Orders by lookup with case ignored, then by priority, then by exact bytes, so all spellings of
// one name sit together with the winning priority first; lower_bound_of and best_entry rely on
// this.
bool entry_less(const vfs_index_entry& a, const vfs_index_entry& b)
{
    int c = strcasecmp(a.lookup, b.lookup);
    if (c != 0) return c < 0;
    if (a.priority != b.priority) return a.priority < b.priority;
    return strcmp(a.lookup, b.lookup) < 0;
}

void sort_index()
{
    vfs_index_entry* e = array_items<vfs_index_entry>(&vfs.index);
    // stable_sort keeps walk order among entries that compare fully equal.
    std::stable_sort(e, e + vfs.index.count, entry_less);
}

void add_entry(char* name, const char* container, const char* lookup, int32_t offset, int32_t size,
               int32_t priority)
{
    // Loose files pass a null container, and their own path stands in for it.
    vfs_index_entry entry{name, container ? container : name, lookup, offset, size, priority};
    // When the push fails the entry never joins the index, so the name it would have owned is
    // freed here.
    if (!array_push(&vfs.index, &entry)) alloc_check_free(name);
}

char* copy_text(const char* text)
{
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(alloc_check_malloc(n));
    // alloc_check_malloc may return null; callers then skip the file.
    if (copy) memcpy(copy, text, n);
    return copy;
}

// Every regular file under folder. Symbolic links to folders are not
// followed, so a link loop cannot recurse for ever.
void walk_folder(const char* folder, size_t root_length, int32_t priority)
{
    progress.tick();
    DIR* dir = opendir(folder);
    if (!dir) return;
    while (dirent* d = readdir(dir)) {
        if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
        char path[4096];
        // A path longer than the buffer is skipped, not truncated.
        int n = snprintf(path, sizeof path, "%s%s", folder, d->d_name);
        if (n < 0 || size_t(n) >= sizeof path) continue;
        struct stat st;
        // lstat looks at a link itself, so a link to a folder is never S_ISDIR and is never walked
        // into.
        if (lstat(path, &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Leaves room for the added "/" and the terminator; folders passed down always end in
            // "/" so that d_name can be appended directly.
            if (size_t(n) + 2 > sizeof path) continue;
            path[n] = '/';
            path[n + 1] = 0;
            walk_folder(path, root_length, priority);
            continue;
        }
        // A link is followed with stat only to classify its target: links to regular files are
        // indexed, while links to folders and dangling links fail the next test.
        if (S_ISLNK(st.st_mode) && stat(path, &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) continue;
        // Sizes are kept as int32_t, so larger files are reported and left out.
        if (st.st_size > INT32_MAX) {
            console_printf("File '%.400s' is too large for the file index", path);
            continue;
        }
        char* name = copy_text(path);
        if (!name) continue;
        // name holds the full path and lookup is the same string past the root, e.g.
        // "/opt/zt/bin/maps/a.map" under "/opt/zt/bin/" looks up as "maps/a.map".
        add_entry(name, nullptr, name + root_length, 0, int32_t(st.st_size), priority);
    }
    closedir(dir);
}

// Reads one ".saf" directory: lines "size<sep>name", ended by "-"; the
// members follow back to back.
void read_archive(const char* archive, int32_t priority)
{
    progress.tick();
    if (!archive) return;
    FILE* f = fopen(archive, "rb");
    if (!f) return;
    struct stat st;
    // When fstat fails file_size is 0, so every member then fails the end check below.
    int64_t file_size = fstat(fileno(f), &st) == 0 ? int64_t(st.st_size) : 0;
    // Members are placed once the directory length is known.
    struct pending {
        char* name;
        int64_t size;
    };
    growable_array members;
    array_init(&members, sizeof(pending));
    // Counts every byte read, the final "-" line included, because member data starts right after
    // the directory.
    int64_t directory_length = 0;
    bool ended = false, reported = false;
    char line[1025];
    // A line longer than 1024 bytes arrives without its line break and is reported as such.
    while (fgets(line, sizeof line, f)) {
        size_t n = strlen(line);
        directory_length += int64_t(n);
        if (n == 0 || line[n - 1] != '\n') {
            console_printf("Archive '%.400s': directory line without a line break", archive);
            reported = true;
            break;
        }
        line[--n] = 0;
        if (strcmp(line, "-") == 0) {
            ended = true;
            break;
        }
        if (!isdigit(static_cast<unsigned char>(line[0]))) {
            console_printf("Archive '%.400s': bad directory line '%.100s'", archive, line);
            reported = true;
            break;
        }
        int64_t size = 0;
        char* p = line;
        while (isdigit(static_cast<unsigned char>(*p))) {
            // Accumulation stops once past INT32_MAX, so the value cannot overflow and still fails
            // the end check.
            if (size <= INT32_MAX) size = size * 10 + (*p - '0');
            p++;
        }
        // Any single byte after the digits is the separator; a line of digits alone gives an empty
        // name.
        if (*p) p++; // the separator
        normalise_slashes(p);
        pending m{copy_text(p), size};
        // A member whose name cannot be copied or stored is dropped.
        if (!m.name || !array_push(&members, &m)) alloc_check_free(m.name);
    }
    fclose(f);
    // Example: the directory "5 a\n3 b\n-\n" is 10 bytes, so a is bytes 10-14, b is bytes 15-17,
    // and the file must be at least 18 bytes.
    int64_t offset = directory_length;
    pending* m = array_items<pending>(&members);
    // Members read before a broken directory line are still placed, and skipped members still
    // advance offset, so later members keep their positions.
    for (int i = 0; i < members.count; i++) {
        int64_t start = offset;
        offset += m[i].size;
        // A member with an empty name takes its bytes but gets no entry.
        if (m[i].name[0] == 0) {
            alloc_check_free(m[i].name);
            continue;
        }
        if (offset > file_size || offset > INT32_MAX) {
            console_printf("Archive '%.400s': member '%.200s' runs past the end", archive, m[i].name);
            alloc_check_free(m[i].name);
            continue;
        }
        // The archive path is the container and the member name is its lookup, with no root
        // prefix, at the archive's priority.
        add_entry(m[i].name, archive, m[i].name, int32_t(start), int32_t(m[i].size), priority);
    }
    array_free(&members);
    // Reported only when the file ended before the "-" line and no other message was printed.
    if (!ended && !reported) console_printf("Archive '%.400s': directory cut short", archive);
}

// The first index position whose lookup name equals name (case ignored).
int lower_bound_of(const char* name)
{
    vfs_index_entry* e = array_items<vfs_index_entry>(&vfs.index);
    // Binary search over the entry_less order; because a case-only difference never separates a
    // name's spellings, lo lands on the first of them, which has the lowest priority.
    int lo = 0, hi = vfs.index.count;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (strcasecmp(e[mid].lookup, name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The winning entry for one name: the lowest priority, an exact-case match
// first among equals. Lookup names are stored with "/" alone and no runs of
// it, so the name asked for is tidied the same way first.
const vfs_index_entry* best_entry(const char* asked)
{
    if (!vfs.index_built) return nullptr;
    char name[vfs_path_max + 4];
    // A name that would not fit is reported as not found rather than matched by a truncated
    // prefix.
    if (strlen(asked) >= sizeof name) return nullptr;
    copy_bounded(name, asked, sizeof name);
    normalise_slashes(name);
    vfs_index_entry* e = array_items<vfs_index_entry>(&vfs.index);
    int i = lower_bound_of(name);
    if (i >= vfs.index.count || strcasecmp(e[i].lookup, name) != 0) return nullptr;
    // Only the run sharing the first entry's priority is scanned; "Maps/A" and "maps/a" at one
    // priority resolve to whichever matches the asked spelling exactly, otherwise to the first.
    for (int j = i; j < vfs.index.count && e[j].priority == e[i].priority && strcasecmp(e[j].lookup, name) == 0; j++)
        if (strcmp(e[j].lookup, name) == 0) return &e[j];
    return &e[i];
}

void free_index()
{
    // Only names are freed: containers and lookups point into the names of this or another entry.
    if (vfs.index.items) {
        vfs_index_entry* e = array_items<vfs_index_entry>(&vfs.index);
        for (int i = 0; i < vfs.index.count; i++) alloc_check_free(e[i].name);
        array_free(&vfs.index);
    }
    alloc_check_free(vfs.names);
    vfs.names = nullptr;
    vfs.index_built = false;
}

void make_folders(const char* path)
{
    char prefix[vfs_path_max];
    size_t n = strlen(path);
    if (n >= sizeof prefix) return;
    // Each prefix ending at a "/", plus the whole path, is created and mkdir failures such as an
    // existing folder are ignored; "/a/b/" tries "/a", "/a/b" and "/a/b/".
    for (size_t i = 1; i <= n; i++) {
        if (path[i] != '/' && path[i] != 0) continue;
        memcpy(prefix, path, i);
        prefix[i] = 0;
        mkdir(prefix, 0777);
    }
}

} // namespace

const char* vfs_root(int i)
{
    compute_roots();
    if (i < 0 || i >= vfs.root_count) return nullptr;
    return vfs.roots[i];
}

int vfs_root_count()
{
    compute_roots();
    return vfs.root_count;
}

// Returns -1 when no data folder was found.
int vfs_data_root_index()
{
    compute_roots();
    return vfs.data_root;
}

// Plain names are copied as given and "@" names are joined to the player root only; returns 0 when
// the name is refused, no root exists or the result does not fit in size bytes.
int vfs_resolve_for_write(const char* name, char* out, int size)
{
    if (name[0] != '@') {
        if (int(strlen(name)) >= size) return 0;
        copy_bounded(out, name, size);
        return 1;
    }
    compute_roots();
    if (!name_is_safe(name + 1) || vfs.root_count == 0) return 0;
    return join_root(vfs.roots[0], name + 1, out, size);
}

int vfs_open_into(vfs_stream* stream, const char* name, const char* mode)
{
    if (name[0] != '@') {
        if (strlen(name) >= size_t(vfs_path_max)) return 0;
        return vfs_open_path(stream, name, mode);
    }
    const char* relative = name + 1;
    if (!name_is_safe(relative)) return 0;
    compute_roots();
    char path[vfs_path_max];
    // A leading "~" is dropped only to decide whether this is a read and for archive members;
    // vfs_open_path still gets the whole mode.
    const char* m = mode[0] == '~' ? mode + 1 : mode;
    // Any mode other than plain reading, such as "w", "a" or "r+", counts as a write.
    bool reading = strchr(m, 'r') && !strchr(m, '+');
    if (!reading) {
        // Writes go to the player's folder and nowhere else: trying the next
        // root would overwrite the shipped data.
        if (vfs.root_count > 0 && join_root(vfs.roots[0], relative, path, sizeof path) &&
            vfs_open_path(stream, path, mode))
            return 1;
        console_printf("Can't write '%.400s'", name);
        return 0;
    }
    // Loose files are tried root by root, so the player's copy wins over the data folder's;
    // archive members are reached only through the index after that.
    for (int i = 0; i < vfs.root_count; i++) {
        if (!join_root(vfs.roots[i], relative, path, sizeof path)) continue;
        if (vfs_open_path(stream, path, mode)) return 1;
    }
    if (!vfs.index_built) return 0;
    int gzip = 0;
    const vfs_index_entry* e = vfs_index_find(relative, &gzip);
    if (!e) return 0;
    // Opens the member's slice of its container; gzip marks a ".gz" entry chosen in place of the
    // plain name.
    return vfs_open_member(stream, e->container, e->offset, e->size, gzip, m, e->lookup);
}

int vfs_name_is_confined(const char* name) { return name[0] == '@' && name_is_safe(name + 1); }

int vfs_untrusted_name_ok(const char* name, const char* item)
{
    // An empty name is refused without a message.
    if (!name[0]) return 0;
    if (vfs_name_is_confined(name)) return 1;
    console_printf("Refused %s '%.200s': not a name inside the game's folders", item, name);
    return 0;
}

vfs_stream* vfs_open_untrusted(const char* name, const char* item, uint32_t limit)
{
    if (!vfs_untrusted_name_ok(name, item)) return nullptr;
    vfs_stream* s = vfs_open(name, "rb");
    if (!s) return nullptr;
    // The size is checked after opening, so an over-large file is closed again before null is
    // returned.
    int64_t size = vfs_known_size(s);
    if (size > int64_t(limit)) {
        console_printf("Refused %s '%.200s': %lld bytes, more than the %u a %s may have", item, name,
                       static_cast<long long>(size), unsigned(limit), item);
        vfs_close(s);
        return nullptr;
    }
    return s;
}

const vfs_index_entry* vfs_index_find(const char* name, int* gzip)
{
    *gzip = 0;
    char gz_name[vfs_path_max + 4];
    const vfs_index_entry* plain = best_entry(name);
    const vfs_index_entry* packed = nullptr;
    // The ".gz" name is looked up only when it fits, and it wins only with a strictly lower
    // priority: "a.map" in an archive at priority 3 and a loose "a.map.gz" in root 1 give the gzip
    // entry, while a tie keeps the plain one.
    if (snprintf(gz_name, sizeof gz_name, "%s.gz", name) < int(sizeof gz_name)) packed = best_entry(gz_name);
    if (packed && (!plain || packed->priority < plain->priority)) {
        *gzip = 1;
        return packed;
    }
    return plain;
}

const char* const* vfs_build_index()
{
    if (vfs.index_built) return vfs.names;
    compute_roots();
    // Each root's position is its priority, so root 0, the player's folder, outranks the data
    // folder.
    array_init(&vfs.index, sizeof(vfs_index_entry));
    vesk_log("Listing directories\n");
    for (int i = 0; i < vfs.root_count; i++) walk_folder(vfs.roots[i], strlen(vfs.roots[i]), i);
    sort_index();
    vesk_log("Listing archives\n");
    // Only the loose files found by the walk are archives: members named
    // "*.saf" are not read again.
    int loose = vfs.index.count;
    // Archives rank after every root, each one a step below the one before it in the sorted order
    // of the loose files.
    int32_t priority = vfs.root_count;
    for (int i = 0; i < loose; i++) {
        // Fetched again on every pass because read_archive pushes entries and can move the array.
        vfs_index_entry* e = array_items<vfs_index_entry>(&vfs.index) + i;
        size_t n = strlen(e->lookup);
        // e->container is the archive's full path, owned by this loose entry, and its members
        // point at it.
        if (n > 4 && strcasecmp(e->lookup + n - 4, ".saf") == 0) read_archive(e->container, priority++);
    }
    // Sorted again so the members fall into place among the loose files.
    sort_index();
    vesk_log("Creating file list\n");
    vfs_index_entry* e = array_items<vfs_index_entry>(&vfs.index);
    // Room for one name per entry plus the null, the most the distinct list can need.
    vfs.names = static_cast<const char**>(xmalloc(sizeof(char*) * (size_t(vfs.index.count) + 1)));
    int n = 0;
    for (int i = 0; i < vfs.index.count; i++)
        if (n == 0 || strcasecmp(vfs.names[n - 1], e[i].lookup) != 0) vfs.names[n++] = e[i].lookup;
    vfs.names[n] = nullptr;
    vfs.index_built = true;
    vesk_log("File index complete\n");
    return vfs.names;
}

int vfs_index_count() { return vfs.index_built ? vfs.index.count : 0; }

// Writes "lookup -> container", cut to size by snprintf; returns 0 for an unbuilt index or a
// position out of range.
int vfs_index_entry_text(int i, char* buffer, int size)
{
    if (!vfs.index_built || i < 0 || i >= vfs.index.count || size <= 0) return 0;
    const vfs_index_entry& e = array_items<vfs_index_entry>(&vfs.index)[i];
    snprintf(buffer, size_t(size), "%s -> %s", e.lookup, e.container);
    return 1;
}

// Answers 0 until vfs_build_index has run, and a ".gz" variant alone does not count.
int vfs_exists(const char* name) { return best_entry(name) != nullptr; }

// Returns 1 when some root holds the stock archive whose first 1 MiB hashes to the expected
// digest, 0 otherwise; roots are tried in order and the first match ends the search.
int open_startup_log()
{
    compute_roots();
    if (vfs.root_count > 0) {
        // The player's folder is created first so the log file can be made in it.
        make_folders(vfs.roots[0]);
        // The log takes its file name from the first message itself. The
        // folder is the player's text, so it is an argument, never the format.
        vesk_log("VESK_LOGFILE=%slastlog.txt", vfs.roots[0]);
    }
    for (int i = 0; i < vfs.root_count; i++) {
        char path[vfs_path_max];
        if (!join_root(vfs.roots[i], vfs_stock_archive_name, path, sizeof path)) continue;
        FILE* f = fopen(path, "rb");
        if (!f) continue;
        ripemd160_ctx ctx;
        ripemd160_init(&ctx);
        uint8_t block[256];
        size_t total = 0, n;
        // At most 1 MiB (4096 blocks of 256 bytes) is hashed, so a larger file is judged by that
        // prefix.
        while (total < 1048576 && (n = fread(block, 1, sizeof block, f)) > 0) {
            ripemd160_update(&ctx, block, n);
            total += n;
        }
        fclose(f);
        ripemd160_final(&ctx);
        if (digest_hex_equal(vfs_stock_archive_digest, ctx.digest)) return 1;
    }
    return 0;
}

void vfs_open_home_folder()
{
    compute_roots();
    if (vfs.root_count == 0) return;
    make_folders(vfs.roots[0]);
    char folder[vfs_path_max];
    copy_bounded(folder, vfs.roots[0], sizeof folder);
    size_t n = strlen(folder);
    // The trailing "/" is dropped, while a root of "/" alone is kept.
    if (n > 1 && folder[n - 1] == '/') folder[n - 1] = 0;
    char* argv[] = {const_cast<char*>("xdg-open"), folder, nullptr};
    pid_t pid;
    // posix_spawnp searches PATH for xdg-open, passes the current environment, and the call then
    // waits for it to exit.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) == 0) {
        int status;
        waitpid(pid, &status, 0);
    } else {
        console_printf("Can't open the folder %.400s", folder);
    }
}

void tune_process_memory()
{
    uint64_t physical = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    // Physical memory in bytes; below 64 MiB only a different message is logged, and in both cases
    // nothing is changed.
    if (physical < (64u << 20)) {
        vesk_log("Working set left alone - less than 64 MB physical memory\n");
        return;
    }
    // The kernel manages the resident set and raising the priority needs
    // privileges: both stay as they are.
    vesk_log("Working set left alone\n");
}

void vfs_shutdown()
{
    free_index();
    // Frees what compute_roots allocated; clearing roots[0] and setting root_count back to -1 make
    // the next root call compute everything again.
    for (int i = 0; i < vfs.root_count; i++) alloc_check_free(vfs.roots[i]);
    vfs.roots[0] = nullptr;
    vfs.root_count = -1;
    vfs.data_root = -1;
}
