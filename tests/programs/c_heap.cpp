// Memory made and given back as C does it, with malloc, calloc, realloc
// and free: structs kept behind void pointers, zeros from calloc, an
// array grown with realloc, and what malloc made given its values one by
// one, all worked out from a number typed in.
#include <cstdio>
#include <cstdlib>

typedef struct _point {
    int x;
    int y;
} point;

struct slot {
    void* data;
    int tag;
};

int main()
{
    int seed = 0;
    if (scanf("%d", &seed) != 1) {
        return 1;
    }
    void* raw = malloc(sizeof(point));
    point* first = (point*)raw;
    first->x = seed;
    first->y = seed * 2;
    int* counts = (int*)calloc(3, sizeof(int));
    counts[1] = seed + 1;
    struct slot* slots = (struct slot*)malloc(2 * sizeof(struct slot));
    slots[0].data = raw;
    // Typed 7, a zero, which the memory may hold already: given all the same.
    slots[0].tag = seed - 7;
    slots[1].data = counts;
    slots[1].tag = 2;
    counts = (int*)realloc(counts, 5 * sizeof(int));
    slots[1].data = counts;
    counts[4] = seed * 4;
    point* back = (point*)slots[0].data;
    printf("first: {x = %d, y = %d}\n", back->x, back->y);
    printf("counts: {%d, %d, %d, %d}\n", counts[0], counts[1], counts[2], counts[4]);
    printf("tags: {%d, %d}\n", slots[0].tag, slots[1].tag);
    free(slots);
    free(raw);
    return 0;
}
