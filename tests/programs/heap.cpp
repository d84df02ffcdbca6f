// Memory made with new and new[] and given back with delete and delete[]:
// a pointer into the middle of an array, pointers left dangling, a list of
// nodes, an array of objects with a destructor, arrays of strings made and
// deleted in a loop, and memory never given back, all worked out from a
// number typed in.
#include <iostream>
#include <string>

struct Node {
    int value;
    Node* next;
};

struct Pet {
    std::string name;
    int age;
    ~Pet() { std::cout << "goodbye " << name << "\n"; }
};

int main()
{
    int seed = 0;
    std::cin >> seed;
    int* one = new int(seed * 3);
    int* row = new int[seed];
    for (int i = 0; i < seed; i++) {
        row[i] = seed * i + 1;
    }
    int* middle = row + seed / 2;
    *middle = -seed;
    std::cout << "one: " << *one << "\n";
    std::cout << "row: {";
    for (int i = 0; i < seed; i++) {
        std::cout << (i ? ", " : "") << row[i];
    }
    std::cout << "}\n";
    delete one;
    Node* head = nullptr;
    for (int i = 1; i <= 3; i++) {
        head = new Node{seed + i, head};
    }
    Pet* pets = new Pet[2];
    pets[0].name = "Rex";
    pets[0].age = seed;
    pets[1].name = "Tom";
    pets[1].age = seed * 2;
    delete[] pets;
    delete[] row;
    while (head != nullptr) {
        Node* gone = head;
        head = head->next;
        delete gone;
    }
    for (int round = 1; round <= 2; round++) {
        std::string* tags = new std::string[3];
        tags[round] = std::to_string(seed * round);
        delete[] tags;
    }
    double* kept = new double[2]{seed / 2.0, seed * 1.5};
    std::cout << "kept: {" << kept[0] << ", " << kept[1] << "}\n";
    return 0;
}
