/* The reference for the bunnymark: the same sprites, physics and random
 * numbers as main.js, drawn by a plain GLES2 program with one glDrawElements
 * per frame into the same kind of offscreen surface, paced the same way (one
 * frame in flight). Prints the mean frame time, the checksum every 100 steps
 * and the peak memory.
 *
 *   bunnymark-raw COUNT FRAMES BUNNY_PNG [WIDTHxHEIGHT]
 */
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <SDL.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>

/* Moves COUNT bunnies with a seeded random sequence and simple gravity physics, writes four
   vertices per bunny into a client array, uploads it into one dynamic buffer each frame and draws
   it as indexed triangles through a minimal textured-colour program. The index buffer is built
   once for at most 16384 quads and reused for every run of the vertex buffer by moving the
   attribute pointers. After each swap the loop waits on the previous frame's EGL fence, so only
   one frame is in flight. Timing starts at the second frame, and position checksums print every
   100 frames and at the last. */
typedef struct {
    float x, y, z;
    uint8_t r, g, b, a;
    float u, v;
} Vertex; /* the engine's 24-byte vertex */

/* Position and velocity stay in double precision; only the quad corners are rounded to float. */
typedef struct {
    double x, y, vx, vy;
} Bunny;

/* A fixed start seed gives every run the same sequence of positions, velocities and bounces. */
static uint32_t seed = 12345;
static double random01(void)
{
    /* Linear congruential step; unsigned wraparound makes it modulo 2^32, so dividing by 2^32
       gives [0, 1). From 12345 the first step yields 87628868, about 0.0204. */
    seed = seed * 1664525u + 1013904223u;
    return seed / 4294967296.0;
}

/* Monotonic seconds as a double, unaffected by wall-clock changes. */
static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

/* Returns malloc'd RGBA pixels that the caller frees, or NULL with w and h left untouched. */
static unsigned char* loadPng(const char* path, int* w, int* h)
{
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path))
        return NULL;
    image.format = PNG_FORMAT_RGBA;
    /* With RGBA format and a zero row stride this is width * height * 4 bytes. */
    unsigned char* pixels = malloc(PNG_IMAGE_SIZE(image));
    if (!pixels || !png_image_finish_read(&image, NULL, pixels, 0, NULL)) {
        free(pixels);
        return NULL;
    }
    *w = (int)image.width;
    *h = (int)image.height;
    /* Premultiplied, as the engine uploads PNGs. */
    for (size_t i = 0; i < (size_t)*w * *h; ++i) {
        /* Each colour channel is scaled by alpha with rounding: c = 255, a = 128 gives (32640 +
           127) / 255 = 128. */
        unsigned a = pixels[i * 4 + 3];
        for (int c = 0; c < 3; ++c)
            pixels[i * 4 + c] = (unsigned char)((pixels[i * 4 + c] * a + 127) / 255);
    }
    return pixels;
}

/* Compile status is not checked; a bad shader only shows up as a link or draw failure. */
static GLuint compile(GLenum kind, const char* text)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, NULL);
    glCompileShader(shader);
    return shader;
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: bunnymark-raw COUNT FRAMES BUNNY_PNG [WIDTHxHEIGHT]\n");
        return 2;
    }
    const int count = atoi(argv[1]);
    const int frames = atoi(argv[2]);
    int width = 960, height = 640;
    /* If the size does not parse, the 960 x 640 default stays. */
    if (argc > 4)
        sscanf(argv[4], "%dx%d", &width, &height);

    /* The offscreen driver needs no display, matching the engine's surface. */
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "bunnymark-raw: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("bunnymark-raw", 0, 0, width, height, SDL_WINDOW_OPENGL);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : NULL;
    if (!context) {
        fprintf(stderr, "bunnymark-raw: %s\n", SDL_GetError());
        return 1;
    }
    /* No vsync: pacing comes only from the fences below. */
    SDL_GL_SetSwapInterval(0);

    int tw = 0, th = 0;
    unsigned char* pixels = loadPng(argv[3], &tw, &th);
    if (!pixels) {
        fprintf(stderr, "bunnymark-raw: cannot read %s\n", argv[3]);
        return 1;
    }
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    free(pixels);

    /* Maps pixel coordinates to clip space as p / half - 1: with width 960, x = 0 goes to -1 and x
       = 480 to 0. */
    const char* vs = "attribute vec4 a_position; attribute vec4 a_color; attribute vec2 a_texCoord;\n"
                     "uniform vec2 u_half; varying vec4 v_color; varying vec2 v_uv;\n"
                     "void main() { gl_Position = vec4(a_position.xy / u_half - 1.0, 0.0, 1.0);"
                     " v_color = a_color; v_uv = a_texCoord; }\n";
    const char* fs = "precision lowp float; varying vec4 v_color; varying vec2 v_uv; uniform sampler2D u_tex;\n"
                     "void main() { gl_FragColor = v_color * texture2D(u_tex, v_uv); }\n";
    GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vs));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fs));
    /* Locations are bound before linking so they match attribute indices 0, 1 and 2 used by
       glVertexAttribPointer. */
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_color");
    glBindAttribLocation(program, 2, "a_texCoord");
    glLinkProgram(program);
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "u_half"), width / 2.0f, height / 2.0f);
    glUniform1i(glGetUniformLocation(program, "u_tex"), 0);
    glEnable(GL_BLEND);
    /* Source factor one, because the texels were premultiplied when loaded. */
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glViewport(0, 0, width, height);

    /* At least one element, so a count of 0 never allocates zero bytes. */
    Bunny* bunnies = malloc(sizeof(Bunny) * (size_t)(count > 0 ? count : 1));
    Vertex* vertices = malloc(sizeof(Vertex) * 4 * (size_t)(count > 0 ? count : 1));
    GLushort* indices = malloc(sizeof(GLushort) * 6 * (size_t)(count > 0 ? count : 1));
    /* The bounds sit 16 pixels in, half the 32-pixel quad, so bunnies stay whole on screen. */
    const double minX = 16, maxX = width - 16, minY = 16, maxY = height - 16;
    for (int i = 0; i < count; ++i) {
        Bunny* b = &bunnies[i];
        b->x = minX + random01() * (maxX - minX);
        b->y = minY + random01() * (maxY - minY);
        b->vx = random01() * 10 - 5;
        b->vy = random01() * 10 - 5;
    }
    GLuint buffers[2];
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    /* 16-bit indices reach 16384 quads: larger counts draw in runs of that size. */
    const int run = 16384;
    /* Each quad uses triangles 0-1-2 (top-left, bottom-left, top-right) and 3-2-1; indices restart
       at 0 for every run. */
    for (int q = 0; q < (count < run ? count : run); ++q) {
        const GLushort base = (GLushort)(q * 4);
        const GLushort quad[6] = { base, (GLushort)(base + 1), (GLushort)(base + 2), (GLushort)(base + 3),
            (GLushort)(base + 2), (GLushort)(base + 1) };
        memcpy(&indices[q * 6], quad, sizeof quad);
    }
    /* Stays bound for the whole loop; each run draws from the same indices against a shifted
       vertex base. */
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(GLushort) * 6 * (count < run ? count : run), indices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);

    EGLDisplay display = eglGetCurrentDisplay();
    EGLSync fence = EGL_NO_SYNC;
    /* The fence waited for goes one frame later, as the player's does: the
       software rasteriser may still be inside its signal when it reads as done. */
    EGLSync finished = EGL_NO_SYNC;
    double drawStart = 0;
    for (int frame = 1; frame <= frames; ++frame) {
        if (frame == 2)
            drawStart = now(); /* the first frame warms the driver up */
        for (int i = 0; i < count; ++i) {
            Bunny* b = &bunnies[i];
            b->x += b->vx;
            b->y += b->vy;
            /* Gravity takes 0.75 from the vertical speed every frame. */
            b->vy -= 0.75;
            if (b->x > maxX) {
                b->vx = -b->vx;
                b->x = maxX;
            } else if (b->x < minX) {
                b->vx = -b->vx;
                b->x = minX;
            }
            if (b->y < minY) {
                /* The floor bounce keeps 85% of the speed, and half the time adds up to 6 more. */
                b->vy = -b->vy * 0.85;
                b->y = minY;
                if (random01() > 0.5)
                    b->vy += random01() * 6;
            } else if (b->y > maxY) {
                /* At the ceiling vertical motion stops rather than bouncing. */
                b->vy = 0;
                b->y = maxY;
            }
            const float x = (float)b->x, y = (float)b->y;
            /* top-left, bottom-left, top-right, bottom-right, as the engine's quads */
            const Vertex quad[4] = {
                { x - 16, y + 16, 0, 255, 255, 255, 255, 0, 0 },
                { x - 16, y - 16, 0, 255, 255, 255, 255, 0, 1 },
                { x + 16, y + 16, 0, 255, 255, 255, 255, 1, 0 },
                { x + 16, y - 16, 0, 255, 255, 255, 255, 1, 1 },
            };
            memcpy(&vertices[i * 4], quad, sizeof quad);
        }
        /* Sums every x and y, so a run can be compared with the engine's at the same frames. */
        if (frame % 100 == 0 || frame == frames) {
            double sum = 0;
            for (int i = 0; i < count; ++i)
                sum += bunnies[i].x + bunnies[i].y;
            printf("bunnymark: frame %d checksum %.3f\n", frame, sum);
        }
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        const GLsizeiptr bytes = (GLsizeiptr)sizeof(Vertex) * 4 * count;
        /* Reallocating with NULL drops the previous frame's storage before the upload, so the
           driver need not wait for it. */
        glBufferData(GL_ARRAY_BUFFER, bytes, NULL, GL_DYNAMIC_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, vertices);
        for (int first = 0; first < count; first += run) {
            const int n = count - first < run ? count - first : run;
            /* Byte offset of the run in the bound array buffer: first = 16384 gives 16384 * 4 * 24
               = 1572864. Colour sits 12 bytes into each vertex and uv 16 bytes in. */
            const char* base = (const char*)(intptr_t)((size_t)first * 4 * sizeof(Vertex));
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), base);
            glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), base + 12);
            glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), base + 16);
            glDrawElements(GL_TRIANGLES, n * 6, GL_UNSIGNED_SHORT, 0);
        }
        SDL_GL_SwapWindow(window);
        /* Waits on the previous frame's fence; that fence is destroyed only one frame later. */
        if (fence != EGL_NO_SYNC) {
            eglClientWaitSync(display, fence, EGL_SYNC_FLUSH_COMMANDS_BIT, EGL_FOREVER);
            if (finished != EGL_NO_SYNC)
                eglDestroySync(display, finished);
            finished = fence;
        }
        /* The fence is created after the swap and flushed so that it reaches the driver. */
        fence = eglCreateSync(display, EGL_SYNC_FENCE, NULL);
        glFlush();
    }
    /* Timing started at frame 2, so it covers frames - 1 frames: 101 frames over 2 s gives 20 ms. */
    const double elapsed = now() - drawStart;
    struct rusage usage;
    /* On Linux ru_maxrss is in kibibytes, hence peak_kib. */
    getrusage(RUSAGE_SELF, &usage);
    printf("bunnymark-raw: sprites %d frames %d frame_ms %.3f peak_kib %ld\n", count, frames,
        frames > 1 ? elapsed * 1000.0 / (frames - 1) : 0.0, usage.ru_maxrss);
    /* Waits for all work to finish before the remaining fences and the context are destroyed. */
    glFinish();
    if (finished != EGL_NO_SYNC)
        eglDestroySync(display, finished);
    if (fence != EGL_NO_SYNC)
        eglDestroySync(display, fence);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
