// The leak checker's scan of dynamic thread-local blocks reads a block that
// starts 16 bytes into a page as if an mmap header of an old C library stood
// before it; from the heap, that header is the allocator's own chunk header,
// and the scan then reads from an address near zero ("Tracer caught signal
// 11") at exit. The GL driver's blocks land there now and then, so the
// sanitized tests turn that tracking off; the heap graph still reaches
// such a block. This program puts a block there on purpose, keeps an
// allocation reachable only through it, and must exit cleanly.
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

enum { kSmall = 8, kPage = 4096, kChunkHeader = 16, kMaxFillers = 1 << 16, kMissed = 3 };

static void* fillers[kMaxFillers];

// Fills small slots until `early` slots before the one after a page's first
// chunk header (loading the module takes a few of that size itself), then
// gives the module's block an allocation to hold.
static int placeBlock(const char* module, int early)
{
    int count = 0;
    uintptr_t step = 0;
    uintptr_t last = 0;
    while (count < kMaxFillers) {
        void* p = malloc(kSmall);
        fillers[count++] = p;
        const uintptr_t at = (uintptr_t)p;
        if (last != 0 && step == 0)
            step = at - last;
        last = at;
        if (step != 0 && (at + (uintptr_t)(early + 1) * step) % kPage == kChunkHeader)
            break;
    }
    void* handle = dlopen(module, RTLD_NOW);
    if (handle == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    void** (*slotAddress)(void) = (void** (*)(void))dlsym(handle, "tls_slot_address");
    void** slot = slotAddress();
    *slot = malloc(100);
    for (int i = 0; i < count; ++i)
        free(fillers[i]);
    if ((uintptr_t)slot % kPage != kChunkHeader)
        return kMissed;
    fprintf(stderr, "thread-local block at %p\n", (void*)slot);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s TLS_MODULE\n", argv[0]);
        return 2;
    }
    // Each try in a child of its own: the child's exit runs the leak check.
    for (int early = 0; early < 16; ++early) {
        fflush(stderr);
        const pid_t child = fork();
        if (child == 0)
            exit(placeBlock(argv[1], early));
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child)
            return 2;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != kMissed)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    fprintf(stderr, "no thread-local block started 16 bytes into a page\n");
    return kMissed;
}
