/*
 * The map's drawing tools in Portuguese (Brazil): the texts of the drawing library's toolbar,
 * actions and hints, and its numbers with a decimal comma. Loaded right after the library.
 */
(function (L) {
  'use strict';
  if (!L || !L.drawLocal) return;
  L.drawLocal = {
    format: { numeric: { delimiters: { thousands: '.', decimal: ',' } } },
    draw: {
      toolbar: {
        actions: { title: 'Cancelar o desenho', text: 'Cancelar' },
        finish: { title: 'Terminar o desenho', text: 'Finalizar' },
        undo: { title: 'Apagar o último ponto desenhado', text: 'Apagar último ponto' },
        buttons: {
          polyline: 'Desenhar uma linha',
          polygon: 'Desenhar um polígono',
          rectangle: 'Desenhar um retângulo',
          circle: 'Desenhar um círculo',
          marker: 'Colocar um marcador',
          circlemarker: 'Colocar um marcador circular'
        }
      },
      handlers: {
        circle: { tooltip: { start: 'Clique e arraste para desenhar o círculo.' }, radius: 'Raio' },
        circlemarker: { tooltip: { start: 'Clique no mapa para colocar o marcador circular.' } },
        marker: { tooltip: { start: 'Clique no mapa para colocar o marcador.' } },
        polygon: {
          tooltip: {
            start: 'Clique para começar a desenhar a forma.',
            cont: 'Clique para continuar desenhando a forma.',
            end: 'Clique no primeiro ponto para fechar a forma.'
          }
        },
        polyline: {
          error: '<strong>Erro:</strong> as bordas da forma não podem se cruzar!',
          tooltip: {
            start: 'Clique para começar a desenhar a linha.',
            cont: 'Clique para continuar desenhando a linha.',
            end: 'Clique no último ponto para terminar a linha.'
          }
        },
        rectangle: { tooltip: { start: 'Clique e arraste para desenhar o retângulo.' } },
        simpleshape: { tooltip: { end: 'Solte o botão do mouse para terminar o desenho.' } }
      }
    },
    edit: {
      toolbar: {
        actions: {
          save: { title: 'Salvar as alterações', text: 'Salvar' },
          cancel: { title: 'Cancelar a edição, descartando as alterações', text: 'Cancelar' },
          clearAll: { title: 'Apagar todas as formas', text: 'Apagar tudo' }
        },
        buttons: {
          edit: 'Editar formas',
          editDisabled: 'Nenhuma forma para editar',
          remove: 'Apagar formas',
          removeDisabled: 'Nenhuma forma para apagar'
        }
      },
      handlers: {
        edit: {
          tooltip: {
            text: 'Arraste os pontos ou marcadores para editar as formas.',
            subtext: 'Clique em Cancelar para desfazer as alterações.'
          }
        },
        remove: { tooltip: { text: 'Clique em uma forma para apagá-la.' } }
      }
    }
  };
})(window.L);
